-- foreach: a table of a million 3-item tables made, then walked by ipairs.
local rows = {}
for i = 0, 1000000 - 1 do
  rows[#rows + 1] = { i, i * 3, i % 7 }
end
local total, zeros = 0, 0
for _, row in ipairs(rows) do
  total = total + row[1] + row[2] + row[3]
  if row[3] == 0 then zeros = zeros + 1 end
end
print(#rows, total, zeros)
