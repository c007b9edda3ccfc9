-- fib_parens_user: fib over locals, each call's result set to one, 242,785 calls
local function fib_sum(k)
  if k < 2 then return k end
  local left = fib_sum(k - 1)
  local right = fib_sum(k - 2)
  return left + right
end
print(fib_sum(25))
