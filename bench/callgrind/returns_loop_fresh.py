# returns_loop_fresh: returns_loop with names the boot never made
def ret_of(given_n):
    for _ in range(1):
        return given_n


acc = 0
for _ in range(100_000):
    acc = acc + ret_of(2)
print(acc)
