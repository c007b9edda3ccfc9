# fmod_round_fresh: the round of fmod alone: 100,000 rounds of s: s + x, no remainder, with names the boot never made
acc = 0.0
val = 0.5
for _ in range(100_000):
    acc = acc + val
    val = val + 1.0
print(acc)
