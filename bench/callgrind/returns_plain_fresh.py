# returns_plain_fresh: returns_plain with names the boot never made
def ret_of(given_n):
    if given_n > 0:
        return given_n
    return 0


acc = 0
for _ in range(100_000):
    acc = acc + ret_of(2)
print(acc)
