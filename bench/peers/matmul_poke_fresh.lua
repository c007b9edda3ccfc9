-- matmul_poke_fresh: matmul_poke with names the boot never made

-- Matrices are tables of rows; the product starts as zeros and each mat_l[ri][rk] * mat_r[rk][rj] is added into mat_p[ri][rj].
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
  for rj = 1, size_m do prow[rj] = 0.0 end
  mat_p[ri] = prow
end
for ri = 1, size_m do
  local lrow, prow = mat_l[ri], mat_p[ri]
  for rk = 1, size_m do
    local lval, rrow = lrow[rk], mat_r[rk]
    for rj = 1, size_m do
      prow[rj] = prow[rj] + lval * rrow[rj]
    end
  end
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
