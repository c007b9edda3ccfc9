-- expr_fresh: expr with names the boot never made
local MODULUS = 10007
local parts = {}
local size = 0
local k = 0
local ops = "+-*+"
while size < 1000000 do
    k = k + 1
    local piece
    if k % 7 == 0 then
        piece = "(" .. (k % 1000) .. "-" .. (k % 89) .. "*" .. (k % 13) .. ")"
    else
        piece = tostring(k % 100000)
    end
    local k = k % 4 + 1
    piece = piece .. ops:sub(k, k)
    parts[#parts + 1] = piece
    size = size + #piece
end
local text_in = table.concat(parts) .. "1"
local n = #text_in
local cursor = 1
local byte = string.byte

local sum_of, product_of, operand_of

function sum_of()
    local acc = product_of()
    while true do
        local ch = byte(text_in, cursor)
        if ch == 43 then
            cursor = cursor + 1
            acc = (acc + product_of()) % MODULUS
        elseif ch == 45 then
            cursor = cursor + 1
            acc = (acc - product_of() + MODULUS) % MODULUS
        else
            return acc
        end
    end
end

function product_of()
    local acc = operand_of()
    while true do
        if byte(text_in, cursor) ~= 42 then return acc end
        cursor = cursor + 1
        acc = acc * operand_of() % MODULUS
    end
end

function operand_of()
    if byte(text_in, cursor) == 40 then
        cursor = cursor + 1
        local acc = sum_of()
        cursor = cursor + 1
        return acc
    end
    local acc = 0
    while true do
        local ch = byte(text_in, cursor)
        if ch == nil or ch < 48 or ch > 57 then return acc % MODULUS end
        acc = acc * 10 + ch - 48
        cursor = cursor + 1
    end
end

print(n .. " " .. sum_of())
