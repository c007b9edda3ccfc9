-- fmod_round_fresh: the round of fmod alone: 100,000 rounds of s: s + x, no remainder, with names the boot never made
local acc, val = 0.0, 0.5
for _ = 1, 100000 do
  acc = acc + val
  val = val + 1.0
end
print(acc)
