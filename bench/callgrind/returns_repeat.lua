-- returns_repeat: 100,000 calls of a function that returns from an if inside repeat
local function f(n)
  for i = 1, 3 do
    if i == n then return i end
  end
  return 0
end
local s = 0
for _ = 1, 100000 do s = s + f(2) end
print(s)
