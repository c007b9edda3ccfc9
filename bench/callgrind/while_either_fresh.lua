-- while_either_fresh: while_either with names the boot never made
local function split_count(stop_at)
  local idx, acc, misses = 0, 0, 0
  while idx < stop_at do
    if idx % 3 == 0 then acc = acc + idx else misses = misses + 1 end
    idx = idx + 1
  end
  return acc, misses
end
print(split_count(1000000))
