-- words_fresh: words with names the boot never made
local source_file = assert(io.open("/tmp/nuv-bench-data/src.txt", "rb"))
local source_body = source_file:read("a")
source_file:close()
local tally, distinct, seen_total = {}, 0, 0
for word_piece in source_body:gmatch("%S+") do
  local seen = tally[word_piece]
  if not seen then distinct = distinct + 1 end
  tally[word_piece] = (seen or 0) + 1
  seen_total = seen_total + 1
end
local top_count = 0
for _, hits in pairs(tally) do
  if hits > top_count then top_count = hits end
end
print(distinct, seen_total, top_count)
