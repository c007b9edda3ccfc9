-- poke_round_fresh: the round of poke alone: 100,000 rounds that poke nothing, with names the boot never made
local store_b = {}
for idx = 1, 1000 do store_b[idx] = 0 end
for _ = 1, 100 do
  for idx = 1, 1000 do local _ = idx end
end
local acc = 0
for _, box_v in ipairs(store_b) do acc = acc + box_v end
print(acc)
