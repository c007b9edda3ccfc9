-- split: a text of 1.3M words split at its spaces, each word kept
local s = string.rep("word ", 1300000)
local w = {}
for piece in s:gmatch("([^ ]*) ") do w[#w + 1] = piece end
print(#w)
