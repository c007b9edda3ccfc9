# poke: 100,000 stores into a list of 1,000 integers
b = [0] * 1000
for _ in range(100):
    for i in range(1000):
        b[i] = i + 1
print(sum(b))
