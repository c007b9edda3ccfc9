# poke_round: the round of poke alone: 100,000 rounds that poke nothing
b = [0] * 1000
for _ in range(100):
    for i in range(1000):
        i + 1
print(sum(b))
