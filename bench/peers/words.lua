-- words: the word frequencies of a source text, cut at white space and counted in a table.
local f = assert(io.open("/tmp/nuv-bench-data/src.txt", "rb"))
local text = f:read("a")
f:close()
local counts, distinct, total = {}, 0, 0
for word in text:gmatch("%S+") do
  local seen = counts[word]
  if not seen then distinct = distinct + 1 end
  counts[word] = (seen or 0) + 1
  total = total + 1
end
local most = 0
for _, count in pairs(counts) do
  if count > most then most = count end
end
print(distinct, total, most)
