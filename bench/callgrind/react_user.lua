-- react_user: 100,000 changes of a reactive field made by a function over its locals, the relation reading two fields
local function reactor(fields)
  local values, relations = fields, {}
  local proxy = setmetatable({relations = relations}, {
    __index = values,
    __newindex = function(_, name, value)
      values[name] = value
      for _, r in ipairs(relations) do
        if r[1] == name then r[2]() end
      end
    end,
  })
  return proxy
end

local counter = reactor({count = 0, step = 2})
local display = reactor({shown = 0})
local function relation() display.shown = counter.count * counter.step end
table.insert(counter.relations, {"count", relation})
table.insert(counter.relations, {"step", relation})
relation()
local function run_changes(source, rounds)
  local k = 0
  for _ = 1, rounds do
    k = k + 1
    source.count = k
  end
  return k
end
run_changes(counter, 100000)
print(display.shown)
