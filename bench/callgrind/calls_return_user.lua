-- calls_return_user: 100,000 calls of a function with a branch, from a function over a local
local function next_below(x, limit)
  if x >= limit then return x end
  return x + 1
end
local function count_up(rounds)
  local v = 0
  for _ = 1, rounds do v = next_below(v, rounds) end
  return v
end
print(count_up(100000))
