-- axpy_fresh: axpy with other names
local dest_r, src_r = {}, {}
for j = 1, 1000 do dest_r[j] = 0; src_r[j] = j end
local scale = 2
for _ = 1, 100 do
  for j = 1, 1000 do dest_r[j] = dest_r[j] + scale * src_r[j] end
end
local acc = 0
for _, v in ipairs(dest_r) do acc = acc + v end
print(acc)
