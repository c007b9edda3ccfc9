-- fib_return_user: fib with a depth passed along, 242,785 calls
local function fib_depth(n, depth)
  if n < 2 then return n end
  return fib_depth(n - 1, depth + 1) + fib_depth(n - 2, depth + 1)
end
print(fib_depth(25, 0))
