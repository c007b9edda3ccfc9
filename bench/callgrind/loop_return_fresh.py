# loop_return_fresh: loop_return with names the boot never made
def bump(val):
    while True:
        return val + 1


tally = 0
for _ in range(100_000):
    tally = bump(tally)
print(tally)
