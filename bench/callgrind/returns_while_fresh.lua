-- returns_while_fresh: returns_while with names the boot never made
local function ret_of(given_n)
  while true do return given_n end
end
local acc = 0
for _ = 1, 100000 do acc = acc + ret_of(2) end
print(acc)
