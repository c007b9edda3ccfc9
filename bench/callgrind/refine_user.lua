-- refine_user: refine's three calls with optional arguments, over a function's locals
local function find_skip(series, value, skip)
  for k = 1, #series, skip do
    if series[k] == value then return k end
  end
  return nil
end
local function scale(x, by, plus)
  if by then x = x * by end
  if plus then x = x + plus end
  return x
end
local function tally(rounds)
  local text = "abcdefghij"
  local pairs = {"a", 1, "b", 2, "c", 3, "d", 4, "e", 5}
  local total = 0
  for _ = 1, rounds do
    total = total + #string.sub(text, 1, 5) + (#pairs - find_skip(pairs, "d", 2) + 1) + scale(2, 3)
  end
  return total
end
print(tally(100000))
