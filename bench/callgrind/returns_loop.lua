-- returns_loop: 100,000 calls of a function that returns from inside loop 1
local function f(n)
  for _ = 1, 1 do return n end
end
local s = 0
for _ = 1, 100000 do s = s + f(2) end
print(s)
