# returns_plain: 100,000 calls of a function that returns early from an if, the shape the other returns_ workloads are set against
def f(n):
    if n > 0:
        return n
    return 0


s = 0
for _ in range(100_000):
    s = s + f(2)
print(s)
