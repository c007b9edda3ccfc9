-- objects_fresh: objects with names the boot never made
local how_many = 1000000
local pts = {}
for kk = 1, how_many do pts[#pts + 1] = {pt_x = kk, pt_y = kk * 2, tag_text = "p"} end
local acc = 0
for _, ob in ipairs(pts) do acc = acc + ob.pt_x + ob.pt_y end
print(acc)
