# pick2_round_fresh: the round of pick2 alone: 100,000 rounds of s: s + j, no read, with names the boot never made
line_r = list(range(1, 101))
grid = [list(line_r) for _ in range(100)]
acc = 0
for _ in range(10):
    for ri in range(100):
        for rj in range(100):
            acc = acc + rj + 1
print(acc)
