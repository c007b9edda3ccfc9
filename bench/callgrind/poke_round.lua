-- poke_round: the round of poke alone: 100,000 rounds that poke nothing
local b = {}
for i = 1, 1000 do b[i] = 0 end
for _ = 1, 100 do
  for i = 1, 1000 do local _ = i end
end
local s = 0
for _, x in ipairs(b) do s = s + x end
print(s)
