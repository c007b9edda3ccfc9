# leaf_expr: 100,000 calls of a small function, each inside an expression
def step(x):
    return x + 1


n = 0
for _ in range(100_000):
    n = 1 + step(n)
print(n)
