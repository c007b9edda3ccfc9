-- matmul_poke: two 200x200 float matrices multiplied, each product added into its element by a store; the sum of the product in thousandths and one middle element in millionths

-- Matrices are tables of rows; the product starts as zeros and each a[i][k] * b[k][j] is added into c[i][j].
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
  for j = 1, n do ci[j] = 0.0 end
  c[i] = ci
end
for i = 1, n do
  local ai, ci = a[i], c[i]
  for k = 1, n do
    local aik, bk = ai[k], b[k]
    for j = 1, n do
      ci[j] = ci[j] + aik * bk[j]
    end
  end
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
