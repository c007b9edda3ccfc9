# fib_parens_user: fib over locals, each call's result set to one, 242,785 calls
def fib_sum(k):
    if k < 2:
        return k
    left = fib_sum(k - 1)
    right = fib_sum(k - 2)
    return left + right


print(fib_sum(25))
