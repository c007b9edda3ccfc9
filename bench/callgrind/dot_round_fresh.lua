-- dot_round_fresh: the round of dot alone, with other names
local grid = {}
for i = 1, 100 do
  local line_r = {}
  for j = 1, 100 do line_r[j] = j end
  grid[i] = line_r
end
local acc = 0
for _ = 1, 10 do
  for i = 1, 100 do
    for j = 1, 100 do acc = acc + j end
  end
end
print(acc)
