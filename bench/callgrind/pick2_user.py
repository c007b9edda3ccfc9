# pick2_user: 100,000 reads of grid[r][c] in a function summing a grid it is given
def grid_sum(grid):
    total = 0
    for r in range(len(grid)):
        for c in range(len(grid[r])):
            total = total + grid[r][c]
    return total


def make_grid(size):
    row = list(range(1, size + 1))
    return [list(row) for _ in range(size)]


grid = make_grid(100)
result = 0
for _ in range(10):
    result = result + grid_sum(grid)
print(result)
