-- imod: 1M remainders of integers
local s = 0
for i = 1, 1000000 do s = s + (i % 7) end
print(s)
