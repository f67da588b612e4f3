-- Integer numeric loops visit exactly the values from init to limit by step, also at the ends of
-- the integer range where the next index would wrap. Each row: init, limit, step (nil: default).
local maxi, mini = math.maxinteger, math.mininteger
local cases = {
  {"up to maxinteger", maxi - 10, maxi},
  {"down to mininteger", mini + 10, mini, -1},
  {"down from maxinteger", maxi, maxi - 10, -1},
  {"up from mininteger", mini, mini + 10},
  {"single maxinteger", maxi, maxi},
  {"single mininteger", mini, mini, -1},
  {"step larger than range", 1, 10, 100},
  {"step larger than range down", -1, -10, -100},
  {"step maxinteger from mininteger", mini, maxi, maxi},
  {"step mininteger from maxinteger", maxi, mini, mini},
  {"step mininteger stays", 0, -5, mini},
  {"big step near the top", maxi - 5, maxi, 3},
  {"big step near the bottom", mini + 5, mini, -3},
  {"wrong side up", maxi, maxi - 1},
  {"wrong side down", mini, mini + 1, -1},
  {"float limit huge", maxi - 2, math.huge},
  {"float limit -huge", mini + 2, -math.huge, -1},
  {"float limit beyond range", maxi - 1, 2.0^70},
  {"float limit below range", mini + 1, -2.0^70, -1},
  {"float limit wrong side", 0, -math.huge},
  {"float limit wrong side down", 0, math.huge, -1},
  {"float limit floors", 1, 3.7},
  {"float limit ceils", 3, 1.2, -1},
  {"string limit", 1, "3"},
  {"string float limit", 1, "3.9"},
  {"string float limit down", 3, "1.5", -1},
  {"string limit maxinteger", maxi - 1, tostring(maxi)},
  {"zero step never", 1, 10, 0},
}

for _, c in ipairs(cases) do
  local n, first, last = 0, nil, nil
  local step = c[4] or 1
  for i = c[2], c[3], step do
    n = n + 1
    first = first or i
    last = i
    if n == 100 then break end
  end
  print(c[1], n, first, last, math.type(last))
end

-- The loop variable is a copy: changing it does not change the iterations.
local seen = {}
for i = maxi - 2, maxi do seen[#seen + 1] = i; i = mini end
print("copy", #seen, seen[1] == maxi - 2, seen[3] == maxi)

-- A zero step with the limit at or below init never ends by itself.
local z = 0
for i = 5, 5, 0 do z = z + 1; if z == 7 then break end end
print("zero step", z)

-- Float loops are unchanged: they accumulate the step.
local f = 0
for x = 1, 2, 0.5 do f = f + 1 end
print("float", f)
