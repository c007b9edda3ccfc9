-- loop_return_user: 100,000 calls of a function that searches in an endless loop and returns what it finds
local function next_above(x)
  local k = x
  while true do
    k = k + 1
    if k > x then return k end
  end
end
local function count_up(rounds)
  local v = 0
  for _ = 1, rounds do v = next_above(v) end
  return v
end
print(count_up(100000))
