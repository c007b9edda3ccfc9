-- returns_loop_fresh: returns_loop with names the boot never made
local function ret_of(given_n)
  for _ = 1, 1 do return given_n end
end
local acc = 0
for _ = 1, 100000 do acc = acc + ret_of(2) end
print(acc)
