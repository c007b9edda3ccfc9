# calls_return_user: 100,000 calls of a function with a branch, from a function over a local
def next_below(x, limit):
    if x >= limit:
        return x
    return x + 1


def count_up(rounds):
    v = 0
    for _ in range(rounds):
        v = next_below(v, rounds)
    return v


print(count_up(100_000))
