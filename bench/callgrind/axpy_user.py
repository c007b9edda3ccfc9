# axpy_user: 100,000 stores of a sum of reads by a function adding a scaled row to a row
def add_scaled(row, brow, x, rounds):
    for _ in range(rounds):
        for j in range(len(row)):
            row[j] = row[j] + x * brow[j]
    return row


print(sum(add_scaled([0] * 1000, list(range(1, 1001)), 2, 100)))
