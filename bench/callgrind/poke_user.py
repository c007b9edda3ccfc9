# poke_user: 100,000 stores by a function filling a row it is given, over its locals
def fill_row(row, rounds):
    for _ in range(rounds):
        for j in range(len(row)):
            x = j + 1
            row[j] = x
    return row


print(sum(fill_row([0] * 1000, 100)))
