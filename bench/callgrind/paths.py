# paths: 100,000 reads of a 100x100 matrix, m[i][j]
row = list(range(1, 101))
m = [list(row) for _ in range(100)]
s = 0
for _ in range(10):
    for i in range(100):
        for j in range(100):
            s = s + m[i][j]
print(s)
