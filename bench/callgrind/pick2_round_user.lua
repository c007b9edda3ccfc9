-- pick2_round_user: the round of pick2 alone: 100,000 rounds of s: s + j, no read, in the user's function over its locals
local function grid_sum(grid)
  local total = 0
  for r = 1, #grid do
    for c = 1, #grid[r] do total = total + c end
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
