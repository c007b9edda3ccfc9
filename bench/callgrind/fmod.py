# fmod: 100,000 remainders of floats
s = 0.0
x = 0.5
for _ in range(100_000):
    s = s + (x % 7.0)
    x = x + 1.0
print(s)
