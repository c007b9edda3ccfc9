-- matmul_fresh: matmul with names the boot never made

-- Matrices are tables of rows; mat_r is used transposed, so both factors are read along rows.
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
local mat_rt = {}
for rj = 1, size_m do
  local col_r = {}
  for ri = 1, size_m do
    col_r[#col_r + 1] = mat_r[ri][rj]
  end
  mat_rt[#mat_rt + 1] = col_r
end
local mat_p = {}
for ri = 1, size_m do
  local lrow = mat_l[ri]
  local prow = {}
  for rj = 1, size_m do
    local rcol = mat_rt[rj]
    local acc_s = 0.0
    for rk = 1, size_m do
      acc_s = acc_s + lrow[rk] * rcol[rk]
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
local function cut_frac(x) return math.tointeger((math.modf(x))) end
print(string.format("%d %d", cut_frac(grand * 1e3), cut_frac(mat_p[size_m // 2 + 1][size_m // 2 + 1] * 1e6)))
