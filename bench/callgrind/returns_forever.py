# returns_forever: 100,000 calls of a function that returns from an if inside forever
def f(n):
    while True:
        if n > 0:
            return n


s = 0
for _ in range(100_000):
    s = s + f(2)
print(s)
