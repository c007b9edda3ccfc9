-- dot_round: the round of dot alone: s = s + j, no read
local m = {}
for i = 1, 100 do
  local row = {}
  for j = 1, 100 do row[j] = j end
  m[i] = row
end
local s = 0
for _ = 1, 10 do
  for i = 1, 100 do
    for j = 1, 100 do s = s + j end
  end
end
print(s)
