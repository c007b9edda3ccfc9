-- dot_fresh: dot with other names
local grid = {}
for i = 1, 100 do
  local line_r = {}
  for j = 1, 100 do line_r[j] = j end
  grid[i] = line_r
end
local acc = 0
for _ = 1, 10 do
  for i = 1, 100 do
    for j = 1, 100 do acc = acc + (grid[i][j] * grid[j][i]) end
  end
end
print(acc)
