-- returns_while: 100,000 calls of a function that returns from inside while [true]
local function f(n)
  while true do return n end
end
local s = 0
for _ = 1, 100000 do s = s + f(2) end
print(s)
