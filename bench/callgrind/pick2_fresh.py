# pick2_fresh: pick2 with names the boot never made
line_r = list(range(1, 101))
grid = [list(line_r) for _ in range(100)]
acc = 0
for _ in range(10):
    for ri in range(100):
        for rj in range(100):
            acc = acc + grid[ri][rj]
print(acc)
