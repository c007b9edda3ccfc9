# fmod_round_user: the round of fmod alone: 100,000 rounds of s: s + x, no remainder, in the user's function over its locals
def wrap_sum(n, period):
    total = 0.0
    x = 0.5
    for _ in range(n):
        total = total + x
        x = x + 1.0
    return total


print(wrap_sum(100_000, 7.0))
