# poke_round_user: the round of poke alone: 100,000 rounds that poke nothing, in the user's function over its locals
def fill_row(row, rounds):
    for _ in range(rounds):
        for j in range(len(row)):
            x = j + 1
            x
    return row


print(sum(fill_row([0] * 1000, 100)))
