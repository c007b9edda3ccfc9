-- mold_load_fresh: mold_load with names the boot never made
local concat, format, tostring = table.concat, string.format, tostring

local function write_value(item, sink)
  if type(item) == "table" then
    sink[#sink + 1] = "{"
    for k = 1, #item do
      if k > 1 then sink[#sink + 1] = "," end
      write_value(item[k], sink)
    end
    sink[#sink + 1] = "}"
  elseif type(item) == "string" then
    sink[#sink + 1] = format("%q", item)
  else
    sink[#sink + 1] = tostring(item)
  end
end

local entries = {}
for nth = 0, 300000 - 1 do
  entries[#entries + 1] = { nth, "item-" .. nth, nth * 0.25, { nth % 10, nth % 7 } }
end
local text_parts = {}
write_value(entries, text_parts)
local molded_text = concat(text_parts)
local read_back = assert(load("return " .. molded_text))()
local ids, name_chars, quarters = 0, 0, 0.0
for _, one_entry in ipairs(read_back) do
  ids = ids + one_entry[1]
  name_chars = name_chars + #one_entry[2]
  quarters = quarters + one_entry[3] + one_entry[4][2]
end
print(#molded_text, #read_back, ids, name_chars, quarters)
