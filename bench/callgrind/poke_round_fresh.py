# poke_round_fresh: the round of poke alone: 100,000 rounds that poke nothing, with names the boot never made
store_b = [0] * 1000
for _ in range(100):
    for idx in range(1000):
        idx + 1
print(sum(store_b))
