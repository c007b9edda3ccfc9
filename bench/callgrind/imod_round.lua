-- imod_round: the round of imod alone: 1M rounds of s: s + i, no remainder
local s = 0
for i = 1, 1000000 do s = s + i end
print(s)
