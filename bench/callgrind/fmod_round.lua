-- fmod_round: the round of fmod alone: 100,000 rounds of s: s + x, no remainder
local s, x = 0.0, 0.5
for _ = 1, 100000 do
  s = s + x
  x = x + 1.0
end
print(s)
