-- loop_return: 100,000 calls of a small function that returns from inside an endless loop
local function step(x)
    while true do return x + 1 end
end
local n = 0
for _ = 1, 100000 do n = step(n) end
print(n)
