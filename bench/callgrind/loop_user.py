# loop_user: the sum of i for i from 0 below 1M, a while over a function's locals
def sum_to(n):
    i = 0
    s = 0
    while i < n:
        s += i
        i += 1
    return s


print(sum_to(1_000_000))
