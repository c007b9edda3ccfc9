# loop_return_user: 100,000 calls of a function that searches in an endless loop and returns what it finds
def next_above(x):
    k = x
    while True:
        k = k + 1
        if k > x:
            return k


def count_up(rounds):
    v = 0
    for _ in range(rounds):
        v = next_above(v)
    return v


print(count_up(100_000))
