# rejoin: one string from a list of 200,000 strings, joined by "".join
n = 200_000
b = []
for i in range(n):
    b.append(str(i))
print(len("".join(b)))
