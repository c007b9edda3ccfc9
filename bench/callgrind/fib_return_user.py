# fib_return_user: fib with a depth passed along, 242,785 calls
def fib_depth(n, depth):
    if n < 2:
        return n
    return fib_depth(n - 1, depth + 1) + fib_depth(n - 2, depth + 1)


print(fib_depth(25, 0))
