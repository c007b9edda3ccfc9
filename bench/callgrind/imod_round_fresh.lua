-- imod_round_fresh: the round of imod alone: 1M rounds of s: s + i, no remainder, with names the boot never made
local acc = 0
for idx = 1, 1000000 do acc = acc + idx end
print(acc)
