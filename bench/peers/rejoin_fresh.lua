-- rejoin_fresh: rejoin with other names
local pieces = 200000
local texts = {}
for idx = 0, pieces - 1 do texts[#texts + 1] = tostring(idx) end
print(#table.concat(texts))
