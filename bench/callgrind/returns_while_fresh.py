# returns_while_fresh: returns_while with names the boot never made
def ret_of(given_n):
    while True:
        return given_n


acc = 0
for _ in range(100_000):
    acc = acc + ret_of(2)
print(acc)
