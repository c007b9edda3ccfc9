# leaf_expr_user: 100,000 calls of a two-argument function inside an expression, from a function
def bump_by(x, k):
    return x + k


def count_up(rounds):
    total = 0
    for _ in range(rounds):
        total = 1 + bump_by(total, 1)
    return total


print(count_up(100_000))
