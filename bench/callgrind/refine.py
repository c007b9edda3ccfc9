# refine: 100,000 rounds of three calls with optional arguments: a slice, a find by steps, scale(by=)
s = "abcdefghij"
b = ["a", 1, "b", 2, "c", 3, "d", 4, "e", 5]


def find_skip(series, value, skip):
    for k in range(0, len(series), skip):
        if series[k] == value:
            return k
    return None


def scale(x, by=None):
    return x * by if by is not None else x


n = 0
for _ in range(100_000):
    n = n + len(s[:5]) + (len(b) - find_skip(b, "d", 2)) + scale(2, by=3)
print(n)
