-- refine_fresh: refine with other names
local letters = "abcdefghijklmnopqrstuvwxyz"
local pairs_ = {"a", 1, "b", 2, "c", 3, "d", 4, "e", 5}

local function seek_every(series, value, step)
  for k = 1, #series, step do
    if series[k] == value then return k end
  end
  return nil
end

local function stretch(v, times)
  if times then return v * times end
  return v
end

local acc = 0
for _ = 1, 300000 do
  acc = acc + #string.sub(letters, 1, 5)
  acc = acc + (#pairs_ - seek_every(pairs_, "d", 2) + 1)
  acc = acc + stretch(2, 3)
end
print(acc)
