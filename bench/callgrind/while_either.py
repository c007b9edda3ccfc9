# while_either: 1M rounds of a while over a function's locals whose body branches
def tally(n):
    i = 0
    s = 0
    c = 0
    while i < n:
        if i % 3 == 0:
            s = s + i
        else:
            c = c + 1
        i = i + 1
    return s, c


print(*tally(1_000_000))
