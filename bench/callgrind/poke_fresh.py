# poke_fresh: poke with names the boot never made
store_b = [0] * 1000
for _ in range(100):
    for idx in range(1000):
        store_b[idx] = idx + 1
print(sum(store_b))
