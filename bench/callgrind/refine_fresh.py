# refine_fresh: refine with other names
letters = "abcdefghij"
pairs = ["a", 1, "b", 2, "c", 3, "d", 4, "e", 5]


def seek_every(series, value, step):
    for k in range(0, len(series), step):
        if series[k] == value:
            return k
    return None


def stretch(v, times=None):
    return v * times if times is not None else v


acc = 0
for _ in range(100_000):
    acc = acc + len(letters[:5]) + (len(pairs) - seek_every(pairs, "d", 2)) + stretch(2, times=3)
print(acc)
