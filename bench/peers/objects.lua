-- objects: a million objects of three fields made, kept in a list and read
local n = 1000000
local points = {}
for i = 1, n do points[#points + 1] = {x = i, y = i * 2, name = "p"} end
local s = 0
for _, o in ipairs(points) do s = s + o.x + o.y end
print(s)
