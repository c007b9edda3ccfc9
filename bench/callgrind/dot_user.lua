-- dot_user: 100,000 products a[r][c] * b[c][r] in a function over its locals
local function trace_product(a, b)
  local total = 0
  for r = 1, #a do
    for c = 1, #a[r] do total = total + (a[r][c] * b[c][r]) end
  end
  return total
end
local function make_grid(size)
  local grid = {}
  for r = 1, size do
    local row = {}
    for c = 1, size do row[c] = c end
    grid[r] = row
  end
  return grid
end
local grid = make_grid(100)
local grand = 0
for _ = 1, 10 do grand = grand + trace_product(grid, grid) end
print(grand)
