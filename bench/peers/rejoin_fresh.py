# rejoin_fresh: rejoin with other names
pieces = 200_000
texts = []
for idx in range(pieces):
    texts.append(str(idx))
print(len("".join(texts)))
