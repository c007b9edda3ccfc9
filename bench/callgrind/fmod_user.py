# fmod_user: 100,000 remainders of floats in a function, the divisor an argument
def wrap_sum(n, period):
    total = 0.0
    x = 0.5
    for _ in range(n):
        total = total + (x % period)
        x = x + 1.0
    return total


print(wrap_sum(100_000, 7.0))
