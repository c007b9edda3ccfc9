# fib_user: fib as a user writes it, called from a function, 242,785 calls
def fibonacci(n):
    if n <= 1:
        return n
    return fibonacci(n - 1) + fibonacci(n - 2)


def main():
    result = fibonacci(25)
    print(result)


main()
