-- split_user: a text of 1.3M words split at its spaces, in a function (the last piece is empty)
local function count_words(text)
  local pieces = {}
  for piece in text:gmatch("([^ ]*)") do pieces[#pieces + 1] = piece end
  return #pieces
end
print(count_words(string.rep("word ", 1300000)))
