-- fib_user: fib as a user writes it, called from a function, 242,785 calls
local function fibonacci(n)
  if n <= 1 then return n end
  return fibonacci(n - 1) + fibonacci(n - 2)
end
local function main()
  local result = fibonacci(25)
  print(result)
end
main()
