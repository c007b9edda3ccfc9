-- appends: a million one-character appends to one buffer, a string and a char in turn (Lua's
-- strings do not grow: the characters go into a table joined once)
local n = 1000000
local parts = {}
for i = 1, n, 2 do
    parts[i] = "x"
    parts[i + 1] = "y"
end
local s = table.concat(parts)
print(#s, s:sub(-1))
