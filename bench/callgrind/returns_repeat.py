# returns_repeat: 100,000 calls of a function that returns from an if inside repeat
def f(n):
    for i in range(1, 4):
        if i == n:
            return i
    return 0


s = 0
for _ in range(100_000):
    s = s + f(2)
print(s)
