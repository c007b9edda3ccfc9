-- fmod_fresh: fmod with names the boot never made
local acc, val = 0.0, 0.5
for _ = 1, 100000 do
  acc = acc + (val % 7.0)
  val = val + 1.0
end
print(acc)
