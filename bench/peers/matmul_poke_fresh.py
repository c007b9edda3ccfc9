# matmul_poke_fresh: matmul_poke with names the boot never made
size_m = 200
unit_w = 1.0 / size_m / size_m

# Matrices are lists of rows; the product starts as zeros and each mat_l[ri][rk] * mat_r[rk][rj] is added into mat_p[ri][rj].
mat_l = []
mat_r = []
for ri in range(size_m):
    row_l = []
    row_r = []
    for rj in range(size_m):
        row_l.append((ri - rj) * (ri + rj) * unit_w)
        row_r.append((ri * rj + 1) * unit_w)
    mat_l.append(row_l)
    mat_r.append(row_r)
mat_p = [[0.0] * size_m for _ in range(size_m)]
for ri in range(size_m):
    lrow = mat_l[ri]
    prow = mat_p[ri]
    for rk in range(size_m):
        lval = lrow[rk]
        rrow = mat_r[rk]
        for rj in range(size_m):
            prow[rj] = prow[rj] + lval * rrow[rj]
grand = 0.0
for ri in range(size_m):
    prow = mat_p[ri]
    for rj in range(size_m):
        grand = grand + prow[rj]
print(int(grand * 1e3), int(mat_p[size_m // 2][size_m // 2] * 1e6))
