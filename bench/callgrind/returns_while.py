# returns_while: 100,000 calls of a function that returns from inside while [true]
def f(n):
    while True:
        return n


s = 0
for _ in range(100_000):
    s = s + f(2)
print(s)
