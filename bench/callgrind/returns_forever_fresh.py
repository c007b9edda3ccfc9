# returns_forever_fresh: returns_forever with names the boot never made
def ret_of(given_n):
    while True:
        if given_n > 0:
            return given_n


acc = 0
for _ in range(100_000):
    acc = acc + ret_of(2)
print(acc)
