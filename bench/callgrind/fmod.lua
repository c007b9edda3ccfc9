-- fmod: 100,000 remainders of floats
local s, x = 0.0, 0.5
for _ = 1, 100000 do
  s = s + (x % 7.0)
  x = x + 1.0
end
print(s)
