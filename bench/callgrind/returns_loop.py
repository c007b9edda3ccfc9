# returns_loop: 100,000 calls of a function that returns from inside loop 1
def f(n):
    for _ in range(1):
        return n


s = 0
for _ in range(100_000):
    s = s + f(2)
print(s)
