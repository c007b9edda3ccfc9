-- axpy: 100,000 rounds of row[j] = row[j] + x * brow[j]
local row, brow = {}, {}
for j = 1, 1000 do row[j] = 0; brow[j] = j end
local x = 2
for _ = 1, 100 do
  for j = 1, 1000 do row[j] = row[j] + x * brow[j] end
end
local s = 0
for _, v in ipairs(row) do s = s + v end
print(s)
