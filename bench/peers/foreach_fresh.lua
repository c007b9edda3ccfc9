-- foreach_fresh: foreach with names the boot never made
local triples = {}
for nth = 0, 1000000 - 1 do
  triples[#triples + 1] = { nth, nth * 3, nth % 7 }
end
local grand_sum, zeros = 0, 0
for _, trio in ipairs(triples) do
  grand_sum = grand_sum + trio[1] + trio[2] + trio[3]
  if trio[3] == 0 then zeros = zeros + 1 end
end
print(#triples, grand_sum, zeros)
