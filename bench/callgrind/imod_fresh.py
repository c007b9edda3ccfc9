# imod_fresh: imod with names the boot never made
acc = 0
for idx in range(1, 1_000_001):
    acc = acc + (idx % 7)
print(acc)
