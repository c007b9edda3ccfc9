-- dot: 100,000 rounds of s = s + (m[i][j] * m[j][i])
local m = {}
for i = 1, 100 do
  local row = {}
  for j = 1, 100 do row[j] = j end
  m[i] = row
end
local s = 0
for _ = 1, 10 do
  for i = 1, 100 do
    for j = 1, 100 do s = s + (m[i][j] * m[j][i]) end
  end
end
print(s)
