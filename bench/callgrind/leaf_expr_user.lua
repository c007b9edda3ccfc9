-- leaf_expr_user: 100,000 calls of a two-argument function inside an expression, from a function
local function bump_by(x, k) return x + k end
local function count_up(rounds)
  local total = 0
  for _ = 1, rounds do total = 1 + bump_by(total, 1) end
  return total
end
print(count_up(100000))
