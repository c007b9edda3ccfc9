# dot_round: the round of dot alone: s = s + j, no read
row = list(range(1, 101))
m = [list(row) for _ in range(100)]
s = 0
for _ in range(10):
    for i in range(100):
        for j in range(100):
            s = s + (j + 1)
print(s)
