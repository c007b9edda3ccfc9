-- axpy_user: 100,000 stores of a sum of reads by a function adding a scaled row to a row
local function add_scaled(row, brow, x, rounds)
  for _ = 1, rounds do
    for j = 1, #row do row[j] = row[j] + x * brow[j] end
  end
  return row
end
local row, numbers = {}, {}
for k = 1, 1000 do row[k] = 0; numbers[k] = k end
local total = 0
for _, v in ipairs(add_scaled(row, numbers, 2, 100)) do total = total + v end
print(total)
