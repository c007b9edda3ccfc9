# split_fresh: split with names the boot never made
sentence = "word " * 1_300_000
tokens = sentence.split()
print(len(tokens))
