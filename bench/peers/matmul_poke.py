# matmul_poke: two 200x200 float matrices multiplied, each product added into its element by a store; the sum of the product in thousandths and one middle element in millionths
n = 200
inv = 1.0 / n / n

# Matrices are lists of rows; the product starts as zeros and each a[i][k] * b[k][j] is added into c[i][j].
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
c = [[0.0] * n for _ in range(n)]
for i in range(n):
    ai = a[i]
    ci = c[i]
    for k in range(n):
        aik = ai[k]
        bk = b[k]
        for j in range(n):
            ci[j] = ci[j] + aik * bk[j]
total = 0.0
for i in range(n):
    ci = c[i]
    for j in range(n):
        total = total + ci[j]
print(int(total * 1e3), int(c[n // 2][n // 2] * 1e6))
