-- matmul_pick_fresh: matmul_pick with names the boot never made

-- Matrices are tables of rows; mat_r is read down its columns.
local size_m = 200
local unit_w = 1.0 / size_m / size_m
local mat_l, mat_r = {}, {}
for ri = 0, size_m - 1 do
  local row_l, row_r = {}, {}
  for rj = 0, size_m - 1 do
    row_l[#row_l + 1] = (ri - rj) * (ri + rj) * unit_w
    row_r[#row_r + 1] = (ri * rj + 1) * unit_w
  end
  mat_l[#mat_l + 1] = row_l
  mat_r[#mat_r + 1] = row_r
end
local mat_p = {}
for ri = 1, size_m do
  local prow = {}
  for rj = 1, size_m do
    local acc_s = 0.0
    for rk = 1, size_m do
      acc_s = acc_s + mat_l[ri][rk] * mat_r[rk][rj]
    end
    prow[#prow + 1] = acc_s
  end
  mat_p[#mat_p + 1] = prow
end
local grand = 0.0
for ri = 1, size_m do
  local prow = mat_p[ri]
  for rj = 1, size_m do
    grand = grand + prow[rj]
  end
end
local function trunc(x) return math.tointeger((math.modf(x))) end
print(string.format("%d %d", trunc(grand * 1e3), trunc(mat_p[size_m // 2 + 1][size_m // 2 + 1] * 1e6)))
