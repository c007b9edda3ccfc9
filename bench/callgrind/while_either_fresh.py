# while_either_fresh: while_either with names the boot never made
def split_count(stop_at):
    idx = 0
    acc = 0
    misses = 0
    while idx < stop_at:
        if idx % 3 == 0:
            acc = acc + idx
        else:
            misses = misses + 1
        idx = idx + 1
    return acc, misses


print(*split_count(1_000_000))
