# refine: calls with optional arguments in a loop: a slice, a find by steps of two, a function's own
s = "abcdefghijklmnopqrstuvwxyz"
b = ["a", 1, "b", 2, "c", 3, "d", 4, "e", 5]


def find_skip(series, value, skip):
    for k in range(0, len(series), skip):
        if series[k] == value:
            return k
    return None


def scale(x, by=None):
    return x * by if by is not None else x


total = 0
for _ in range(300_000):
    total += len(s[:5])
    total += len(b) - find_skip(b, "d", 2)
    total += scale(2, by=3)
print(total)
