# axpy: 100,000 rounds of row[j] = row[j] + x * brow[j]
row = [0] * 1000
brow = list(range(1, 1001))
x = 2
for _ in range(100):
    for j in range(1000):
        row[j] = row[j] + x * brow[j]
print(sum(row))
