-- poke: 100,000 stores into a table of 1,000 integers
local b = {}
for i = 1, 1000 do b[i] = 0 end
for _ = 1, 100 do
  for i = 1, 1000 do b[i] = i end
end
local s = 0
for _, x in ipairs(b) do s = s + x end
print(s)
