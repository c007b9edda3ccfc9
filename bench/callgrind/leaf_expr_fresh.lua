-- leaf_expr_fresh: leaf_expr with names the boot never made
local function bump(val) return val + 1 end
local tally = 0
for _ = 1, 100000 do tally = 1 + bump(tally) end
print(tally)
