-- loop_return_fresh: loop_return with names the boot never made
local function bump(val)
    while true do return val + 1 end
end
local tally = 0
for _ = 1, 100000 do tally = bump(tally) end
print(tally)
