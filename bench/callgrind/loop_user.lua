-- loop_user: the sum of i for i from 0 below 1M, a while over a function's locals
local function sum_to(n)
  local i, s = 0, 0
  while i < n do
    s = s + i
    i = i + 1
  end
  return s
end
print(sum_to(1000000))
