# loop_return: 100,000 calls of a small function that returns from inside an endless loop
def step(x):
    while True:
        return x + 1


n = 0
for _ in range(100_000):
    n = step(n)
print(n)
