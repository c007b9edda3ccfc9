# dot_user: 100,000 products a[r][c] * b[c][r] in a function over its locals
def trace_product(a, b):
    total = 0
    for r in range(len(a)):
        for c in range(len(a[r])):
            total = total + (a[r][c] * b[c][r])
    return total


def make_grid(size):
    row = list(range(1, size + 1))
    return [list(row) for _ in range(size)]


grid = make_grid(100)
grand = 0
for _ in range(10):
    grand = grand + trace_product(grid, grid)
print(grand)
