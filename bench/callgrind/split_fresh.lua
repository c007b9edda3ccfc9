-- split_fresh: split with names the boot never made
local sentence = string.rep("word ", 1300000)
local tokens = {}
for piece in sentence:gmatch("([^ ]*) ") do tokens[#tokens + 1] = piece end
print(#tokens)
