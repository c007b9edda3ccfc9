-- imod_user: 1M remainders of integers in a function, the divisor an argument
local function sum_mod(n, k)
  local total = 0
  for i = 1, n do total = total + (i % k) end
  return total
end
print(sum_mod(1000000, 7))
