# returns_repeat_fresh: returns_repeat with names the boot never made
def ret_of(given_n):
    for idx in range(1, 4):
        if idx == given_n:
            return idx
    return 0


acc = 0
for _ in range(100_000):
    acc = acc + ret_of(2)
print(acc)
