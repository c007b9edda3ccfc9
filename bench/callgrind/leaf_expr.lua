-- leaf_expr: 100,000 calls of a small function, each inside an expression
local function step(x) return x + 1 end
local n = 0
for _ = 1, 100000 do n = 1 + step(n) end
print(n)
