-- build_fresh: build with names the boot never made
local line_parts = {}
for row_no = 0, 340000 - 1 do
  line_parts[#line_parts + 1] = "row " .. row_no .. ": key-" .. row_no * 7 .. " = " .. row_no % 1000 .. ";\n"
end
local built_text = table.concat(line_parts)
print(#built_text, built_text:match(".*()key%-"))
