-- appends_fresh: appends with names the boot never made
local chars = 1000000
local pieces = {}
for i = 1, chars, 2 do
    pieces[i] = "x"
    pieces[i + 1] = "y"
end
local built = table.concat(pieces)
print(#built, built:sub(-1))
