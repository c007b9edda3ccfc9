# dot_fresh: dot with other names
line_r = list(range(1, 101))
grid = [list(line_r) for _ in range(100)]
acc = 0
for _ in range(10):
    for i in range(100):
        for j in range(100):
            acc = acc + (grid[i][j] * grid[j][i])
print(acc)
