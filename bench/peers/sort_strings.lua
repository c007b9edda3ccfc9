-- sort_strings: one million Park-Miller numbers as strings, sorted ignoring case; the first, middle and last
local n = 1000000
local x, a = 42, {}
for i = 1, n do
  x = x * 16807 % 2147483647
  a[i] = "s" .. x
end
table.sort(a, function(p, q) return p:lower() < q:lower() end)
print(string.format("%s %s %s", a[1], a[n // 2 + 1], a[n]))
