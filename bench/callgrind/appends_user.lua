-- appends_user: a million one-character appends in a function, a branch choosing the character
-- (Lua's strings do not grow: the characters go into a table joined once)
local function fill(n)
  local parts = {}
  for i = 0, n - 1 do
    if i % 2 == 0 then parts[#parts + 1] = "x" else parts[#parts + 1] = "y" end
  end
  return table.concat(parts)
end
local text = fill(1000000)
print(#text, text:sub(-1))
