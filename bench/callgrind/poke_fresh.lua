-- poke_fresh: poke with names the boot never made
local store_b = {}
for idx = 1, 1000 do store_b[idx] = 0 end
for _ = 1, 100 do
  for idx = 1, 1000 do store_b[idx] = idx end
end
local acc = 0
for _, box_v in ipairs(store_b) do acc = acc + box_v end
print(acc)
