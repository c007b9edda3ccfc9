# axpy_round: the round of axpy alone, storing nothing
row = [0] * 1000
brow = list(range(1, 1001))
x = 2
for _ in range(100):
    for j in range(1000):
        j
print(sum(row))
