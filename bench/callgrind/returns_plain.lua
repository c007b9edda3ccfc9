-- returns_plain: 100,000 calls of a function that returns early from an if, the shape the other returns_ workloads are set against
local function f(n)
  if n > 0 then return n end
  return 0
end
local s = 0
for _ = 1, 100000 do s = s + f(2) end
print(s)
