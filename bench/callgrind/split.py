# split: a text of 1.3M words split at its spaces, each word kept
s = "word " * 1_300_000
w = s.split()
print(len(w))
