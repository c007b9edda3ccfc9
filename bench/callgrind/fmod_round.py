# fmod_round: the round of fmod alone: 100,000 rounds of s: s + x, no remainder
s = 0.0
x = 0.5
for _ in range(100_000):
    s = s + x
    x = x + 1.0
print(s)
