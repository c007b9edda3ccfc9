-- matmul_poke_user: matmul_poke as a user writes it: functions over locals, row[j] = x
local function make_matrix(n, entry)
  local w = 1.0 / n / n
  local m = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do row[j] = entry(i - 1, j - 1, w) end
    m[i] = row
  end
  return m
end
local function sum_of(m)
  local total = 0.0
  for _, row in ipairs(m) do
    for _, x in ipairs(row) do total = total + x end
  end
  return total
end
local function mat_mul(a, b)
  local n = #a
  local c = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do row[j] = 0.0 end
    c[i] = row
  end
  for i = 1, n do
    local row, arow = c[i], a[i]
    for k = 1, n do
      local x, brow = arow[k], b[k]
      for j = 1, n do row[j] = row[j] + x * brow[j] end
    end
  end
  return c
end
local n = 200
local a = make_matrix(n, function(i, j, w) return (i - j) * (i + j) * w end)
local b = make_matrix(n, function(i, j, w) return (i * j + 1) * w end)
local c = mat_mul(a, b)
local function trunc(x) return math.tointeger((math.modf(x))) end
print(string.format("%d %d", trunc(sum_of(c) * 1e3), trunc(c[n // 2 + 1][n // 2 + 1] * 1e6)))
