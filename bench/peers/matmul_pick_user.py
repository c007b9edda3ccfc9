# matmul_pick_user: matmul_pick as a user writes it: functions over locals, m[i][k]
def make_matrix(n, entry):
    w = 1.0 / n / n
    return [[entry(i, j, w) for j in range(n)] for i in range(n)]


def sum_of(m):
    total = 0.0
    for row in m:
        for x in row:
            total = total + x
    return total


def mat_mul(a, b):
    n = len(a)
    c = []
    for i in range(n):
        row = []
        for j in range(n):
            s = 0.0
            for k in range(n):
                s = s + a[i][k] * b[k][j]
            row.append(s)
        c.append(row)
    return c


n = 200
a = make_matrix(n, lambda i, j, w: (i - j) * (i + j) * w)
b = make_matrix(n, lambda i, j, w: (i * j + 1) * w)
c = mat_mul(a, b)
print(int(sum_of(c) * 1e3), int(c[n // 2][n // 2] * 1e6))
