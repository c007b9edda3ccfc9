-- imod_fresh: imod with names the boot never made
local acc = 0
for idx = 1, 1000000 do acc = acc + (idx % 7) end
print(acc)
