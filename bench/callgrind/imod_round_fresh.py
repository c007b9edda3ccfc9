# imod_round_fresh: the round of imod alone: 1M rounds of s: s + i, no remainder, with names the boot never made
acc = 0
for idx in range(1, 1_000_001):
    acc = acc + idx
print(acc)
