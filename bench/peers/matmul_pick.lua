-- matmul_pick: two 200x200 float matrices multiplied, each element read as m[i][k]; the sum of the product in thousandths and one middle element in millionths

-- Matrices are tables of rows; b is read down its columns.
local n = 200
local inv = 1.0 / n / n
local a, b = {}, {}
for i = 0, n - 1 do
  local ra, rb = {}, {}
  for j = 0, n - 1 do
    ra[#ra + 1] = (i - j) * (i + j) * inv
    rb[#rb + 1] = (i * j + 1) * inv
  end
  a[#a + 1] = ra
  b[#b + 1] = rb
end
local c = {}
for i = 1, n do
  local ci = {}
  for j = 1, n do
    local s = 0.0
    for k = 1, n do
      s = s + a[i][k] * b[k][j]
    end
    ci[#ci + 1] = s
  end
  c[#c + 1] = ci
end
local total = 0.0
for i = 1, n do
  local ci = c[i]
  for j = 1, n do
    total = total + ci[j]
  end
end
local function trunc(x) return math.tointeger((math.modf(x))) end
print(string.format("%d %d", trunc(total * 1e3), trunc(c[n // 2 + 1][n // 2 + 1] * 1e6)))
