-- rejoin: one string from a table of 200,000 strings, joined by table.concat
local n = 200000
local b = {}
for i = 0, n - 1 do b[#b + 1] = tostring(i) end
print(#table.concat(b))
