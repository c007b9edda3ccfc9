-- refine: calls with optional arguments in a loop: a substring, a find by steps of two, a function's own
local s = "abcdefghijklmnopqrstuvwxyz"
local b = {"a", 1, "b", 2, "c", 3, "d", 4, "e", 5}

local function find_skip(series, value, skip)
  for k = 1, #series, skip do
    if series[k] == value then return k end
  end
  return nil
end

local function scale(x, by)
  if by then return x * by end
  return x
end

local total = 0
for _ = 1, 300000 do
  total = total + #string.sub(s, 1, 5)
  total = total + (#b - find_skip(b, "d", 2) + 1)
  total = total + scale(2, 3)
end
print(total)
