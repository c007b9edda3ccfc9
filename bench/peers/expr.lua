-- expr: a recursive-descent evaluator over 1 MB of arithmetic, its loops left by return
local M = 10007
local parts = {}
local size = 0
local i = 0
local ops = "+-*+"
while size < 1000000 do
    i = i + 1
    local piece
    if i % 7 == 0 then
        piece = "(" .. (i % 1000) .. "-" .. (i % 89) .. "*" .. (i % 13) .. ")"
    else
        piece = tostring(i % 100000)
    end
    local k = i % 4 + 1
    piece = piece .. ops:sub(k, k)
    parts[#parts + 1] = piece
    size = size + #piece
end
local src = table.concat(parts) .. "1"
local n = #src
local pos = 1
local byte = string.byte

local expr, term, factor

function expr()
    local v = term()
    while true do
        local c = byte(src, pos)
        if c == 43 then
            pos = pos + 1
            v = (v + term()) % M
        elseif c == 45 then
            pos = pos + 1
            v = (v - term() + M) % M
        else
            return v
        end
    end
end

function term()
    local v = factor()
    while true do
        if byte(src, pos) ~= 42 then return v end
        pos = pos + 1
        v = v * factor() % M
    end
end

function factor()
    if byte(src, pos) == 40 then
        pos = pos + 1
        local v = expr()
        pos = pos + 1
        return v
    end
    local v = 0
    while true do
        local c = byte(src, pos)
        if c == nil or c < 48 or c > 57 then return v % M end
        v = v * 10 + c - 48
        pos = pos + 1
    end
end

print(n .. " " .. expr())
