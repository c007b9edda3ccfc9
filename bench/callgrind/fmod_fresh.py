# fmod_fresh: fmod with names the boot never made
acc = 0.0
val = 0.5
for _ in range(100_000):
    acc = acc + (val % 7.0)
    val = val + 1.0
print(acc)
