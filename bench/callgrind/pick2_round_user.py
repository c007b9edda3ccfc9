# pick2_round_user: the round of pick2 alone: 100,000 rounds of s: s + j, no read, in the user's function over its locals
def grid_sum(grid):
    total = 0
    for r in range(len(grid)):
        for c in range(len(grid[r])):
            total = total + c + 1
    return total


def make_grid(size):
    row = list(range(1, size + 1))
    return [list(row) for _ in range(size)]


grid = make_grid(100)
result = 0
for _ in range(10):
    result = result + grid_sum(grid)
print(result)
