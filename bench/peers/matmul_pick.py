# matmul_pick: two 200x200 float matrices multiplied, each element read as m[i][k]; the sum of the product in thousandths and one middle element in millionths
n = 200
inv = 1.0 / n / n

# Matrices are lists of rows; b is read down its columns.
a = []
b = []
for i in range(n):
    ra = []
    rb = []
    for j in range(n):
        ra.append((i - j) * (i + j) * inv)
        rb.append((i * j + 1) * inv)
    a.append(ra)
    b.append(rb)
c = []
for i in range(n):
    ci = []
    for j in range(n):
        s = 0.0
        for k in range(n):
            s = s + a[i][k] * b[k][j]
        ci.append(s)
    c.append(ci)
total = 0.0
for i in range(n):
    ci = c[i]
    for j in range(n):
        total = total + ci[j]
print(int(total * 1e3), int(c[n // 2][n // 2] * 1e6))
