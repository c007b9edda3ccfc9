# calls_user: 100,000 calls of a two-argument function, from a function over a local
def bump_by(x, k):
    return x + k


def count_up(rounds):
    total = 0
    for _ in range(rounds):
        total = bump_by(total, 1)
    return total


print(count_up(100_000))
