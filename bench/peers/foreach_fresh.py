# foreach_fresh: foreach with names the boot never made
triples = []
for nth in range(1_000_000):
    triples.append([nth, nth * 3, nth % 7])
grand_sum = 0
zeros = 0
for first_of, second_of, third_of in triples:
    grand_sum += first_of + second_of + third_of
    if third_of == 0:
        zeros += 1
print(len(triples), grand_sum, zeros)
