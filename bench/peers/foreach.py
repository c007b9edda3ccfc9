# foreach: a list of a million 3-item lists made, then walked by a for loop.
rows = []
for i in range(1_000_000):
    rows.append([i, i * 3, i % 7])
total = 0
zeros = 0
for a, b, c in rows:
    total += a + b + c
    if c == 0:
        zeros += 1
print(len(rows), total, zeros)
