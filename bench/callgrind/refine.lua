-- refine: 100,000 rounds of three calls with optional arguments: a substring, a find by steps, scale
local s = "abcdefghij"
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
local n = 0
for _ = 1, 100000 do n = n + #string.sub(s, 1, 5) + (#b - find_skip(b, "d", 2) + 1) + scale(2, 3) end
print(n)
