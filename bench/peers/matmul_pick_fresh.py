# matmul_pick_fresh: matmul_pick with names the boot never made
size_m = 200
unit_w = 1.0 / size_m / size_m

# Matrices are lists of rows; mat_r is read down its columns.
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
mat_p = []
for ri in range(size_m):
    prow = []
    for rj in range(size_m):
        acc_s = 0.0
        for rk in range(size_m):
            acc_s = acc_s + mat_l[ri][rk] * mat_r[rk][rj]
        prow.append(acc_s)
    mat_p.append(prow)
grand = 0.0
for ri in range(size_m):
    prow = mat_p[ri]
    for rj in range(size_m):
        grand = grand + prow[rj]
print(int(grand * 1e3), int(mat_p[size_m // 2][size_m // 2] * 1e6))
