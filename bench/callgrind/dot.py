# dot: 100,000 rounds of s = s + (m[i][j] * m[j][i])
row = list(range(1, 101))
m = [list(row) for _ in range(100)]
s = 0
for _ in range(10):
    for i in range(100):
        for j in range(100):
            s = s + (m[i][j] * m[j][i])
print(s)
