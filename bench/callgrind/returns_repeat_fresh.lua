-- returns_repeat_fresh: returns_repeat with names the boot never made
local function ret_of(given_n)
  for idx = 1, 3 do
    if idx == given_n then return idx end
  end
  return 0
end
local acc = 0
for _ = 1, 100000 do acc = acc + ret_of(2) end
print(acc)
