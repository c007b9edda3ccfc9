-- poke_round_user: the round of poke alone: 100,000 rounds that poke nothing, in the user's function over its locals
local function fill_row(row, rounds)
  for _ = 1, rounds do
    for j = 1, #row do
      local x = j
      local _ = x
    end
  end
  return row
end
local row = {}
for j = 1, 1000 do row[j] = 0 end
local total = 0
for _, x in ipairs(fill_row(row, 100)) do total = total + x end
print(total)
