# imod_round: the round of imod alone: 1M rounds of s: s + i, no remainder
s = 0
for i in range(1, 1_000_001):
    s = s + i
print(s)
