-- while_either: 1M rounds of a while over a function's locals whose body branches
local function tally(n)
  local i, s, c = 0, 0, 0
  while i < n do
    if i % 3 == 0 then s = s + i else c = c + 1 end
    i = i + 1
  end
  return s, c
end
print(tally(1000000))
