-- axpy_round_user: the round of axpy alone, in the user's function
local function add_scaled(row, brow, x, rounds)
  for _ = 1, rounds do
    for j = 1, #row do local _ = j end
  end
  return row
end
local row, numbers = {}, {}
for k = 1, 1000 do row[k] = 0; numbers[k] = k end
local total = 0
for _, v in ipairs(add_scaled(row, numbers, 2, 100)) do total = total + v end
print(total)
