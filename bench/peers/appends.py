# appends: ten million one-character appends to one string, a string and a char in turn (in a
# function: a global string would be copied at each append)
def main():
    n = 10_000_000
    s = ""
    for _ in range(n // 2):
        s += "x"
        s += "y"
    print(len(s), s[-1])


main()
