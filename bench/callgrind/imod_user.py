# imod_user: 1M remainders of integers in a function, the divisor an argument
def sum_mod(n, k):
    total = 0
    for i in range(1, n + 1):
        total = total + (i % k)
    return total


print(sum_mod(1_000_000, 7))
