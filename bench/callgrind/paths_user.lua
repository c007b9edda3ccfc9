-- paths_user: 100,000 reads of grid[r][c] in a function summing a grid it is given
local function grid_sum(grid)
  local total = 0
  for r = 1, #grid do
    for c = 1, #grid[r] do total = total + grid[r][c] end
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
local result = 0
for _ = 1, 10 do result = result + grid_sum(grid) end
print(result)
