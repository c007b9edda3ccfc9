-- pick2_round_fresh: the round of pick2 alone: 100,000 rounds of s: s + j, no read, with names the boot never made
local grid = {}
for ri = 1, 100 do
  local line_r = {}
  for rj = 1, 100 do line_r[rj] = rj end
  grid[ri] = line_r
end
local acc = 0
for _ = 1, 10 do
  for ri = 1, 100 do
    for rj = 1, 100 do acc = acc + rj end
  end
end
print(acc)
