-- fmod_round_user: the round of fmod alone: 100,000 rounds of s: s + x, no remainder, in the user's function over its locals
local function wrap_sum(n, period)
  local total, x = 0.0, 0.5
  for _ = 1, n do
    total = total + x
    x = x + 1.0
  end
  return total
end
print(wrap_sum(100000, 7.0))
