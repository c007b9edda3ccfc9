-- fmod_user: 100,000 remainders of floats in a function, the divisor an argument
local function wrap_sum(n, period)
  local total, x = 0.0, 0.5
  for _ = 1, n do
    total = total + (x % period)
    x = x + 1.0
  end
  return total
end
print(wrap_sum(100000, 7.0))
