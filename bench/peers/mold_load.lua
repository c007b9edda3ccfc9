-- mold_load: a 10 MB data table written as text by a serialiser and read back by load.
local concat, format, tostring = table.concat, string.format, tostring

local function serialise(value, out)
  if type(value) == "table" then
    out[#out + 1] = "{"
    for k = 1, #value do
      if k > 1 then out[#out + 1] = "," end
      serialise(value[k], out)
    end
    out[#out + 1] = "}"
  elseif type(value) == "string" then
    out[#out + 1] = format("%q", value)
  else
    out[#out + 1] = tostring(value)
  end
end

local records = {}
for i = 0, 300000 - 1 do
  records[#records + 1] = { i, "item-" .. i, i * 0.25, { i % 10, i % 7 } }
end
local parts = {}
serialise(records, parts)
local text = concat(parts)
local data = assert(load("return " .. text))()
local ids, chars, quarters = 0, 0, 0.0
for _, record in ipairs(data) do
  ids = ids + record[1]
  chars = chars + #record[2]
  quarters = quarters + record[3] + record[4][2]
end
print(#text, #data, ids, chars, quarters)
