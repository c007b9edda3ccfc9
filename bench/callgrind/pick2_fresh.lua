-- pick2_fresh: pick2 with names the boot never made
local grid = {}
for ri = 1, 100 do
  local line_r = {}
  for rj = 1, 100 do line_r[rj] = rj end
  grid[ri] = line_r
end
local acc = 0
for _ = 1, 10 do
  for ri = 1, 100 do
    for rj = 1, 100 do acc = acc + grid[ri][rj] end
  end
end
print(acc)
