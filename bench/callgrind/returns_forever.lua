-- returns_forever: 100,000 calls of a function that returns from an if inside forever
local function f(n)
  while true do
    if n > 0 then return n end
  end
end
local s = 0
for _ = 1, 100000 do s = s + f(2) end
print(s)
