# imod_round_user: the round of imod alone: 1M rounds of s: s + i, no remainder, in the user's function over its locals
def sum_mod(n, k):
    total = 0
    for i in range(1, n + 1):
        total = total + i
    return total


print(sum_mod(1_000_000, 7))
