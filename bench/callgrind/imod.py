# imod: 1M remainders of integers
s = 0
for i in range(1, 1_000_001):
    s = s + (i % 7)
print(s)
