-- returns_forever_fresh: returns_forever with names the boot never made
local function ret_of(given_n)
  while true do
    if given_n > 0 then return given_n end
  end
end
local acc = 0
for _ = 1, 100000 do acc = acc + ret_of(2) end
print(acc)
