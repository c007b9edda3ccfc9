-- imod_round_user: the round of imod alone: 1M rounds of s: s + i, no remainder, in the user's function over its locals
local function sum_mod(n, k)
  local total = 0
  for i = 1, n do total = total + i end
  return total
end
print(sum_mod(1000000, 7))
