# refine_user: refine's three calls with optional arguments, over a function's locals
def find_skip(series, value, skip):
    for k in range(0, len(series), skip):
        if series[k] == value:
            return k
    return None


def scale(x, by=None, plus=None):
    if by is not None:
        x = x * by
    if plus is not None:
        x = x + plus
    return x


def tally(rounds):
    text = "abcdefghij"
    pairs = ["a", 1, "b", 2, "c", 3, "d", 4, "e", 5]
    total = 0
    for _ in range(rounds):
        total = total + len(text[:5]) + (len(pairs) - find_skip(pairs, "d", 2)) + scale(2, by=3)
    return total


print(tally(100_000))
