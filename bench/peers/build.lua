-- build: a 10 MB text of 340,000 lines, each made by .. and joined with table.concat.
local parts = {}
for i = 0, 340000 - 1 do
  parts[#parts + 1] = "row " .. i .. ": key-" .. i * 7 .. " = " .. i % 1000 .. ";\n"
end
local out = table.concat(parts)
local last = out:match(".*()key%-")
print(#out, last)
