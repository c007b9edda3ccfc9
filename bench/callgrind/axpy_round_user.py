# axpy_round_user: the round of axpy alone, in the user's function
def add_scaled(row, brow, x, rounds):
    for _ in range(rounds):
        for j in range(len(row)):
            j
    return row


print(sum(add_scaled([0] * 1000, list(range(1, 1001)), 2, 100)))
