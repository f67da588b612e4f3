-- Every statement form: assignment, locals, blocks, control structures, functions, returns.
local a, b, c = 1, 2
print(a, b, c)
a, b = b, a
print("swap", a, b)
local t = {}
local i = 1
i, t[i] = i + 1, 20          -- the store uses the old i
print("conflict", i, t[1], t[2])
local x, y = (function() return 1, 2, 3 end)()
print("truncate", x, y)
local p, q, r = 0, (function() return 1, 2 end)()
print("expand", p, q, r)
local u, v = ((function() return 7, 8 end)())
print("paren", u, v)
do local a = "inner"; print(a) end
print(a)

-- if / elseif / else
for n = 1, 4 do
  if n == 1 then print("one")
  elseif n == 2 then print("two")
  elseif n == 3 then print("three")
  else print("other") end
end
if nil then print("no") end
if false then print("no") else print("else taken") end

-- while, repeat (the until condition sees the body's locals), break
local k = 0
while k < 3 do k = k + 1 end
print("while", k)
repeat local z = k; k = k - 1 until z <= 1
print("repeat", k)
while true do k = k + 10; if k > 30 then break end end
print("break", k)

-- numeric for: integer, float, negative step, empty ranges, loop variable is a copy
local s = ""
for j = 1, 3 do s = s .. j .. " " end
for j = 3, 1, -1 do s = s .. j .. " " end
for j = 1, 2, 0.5 do s = s .. j .. " " end
for j = 1, 0 do s = s .. "never" end
for j = 1, 3 do local j2 = j; j = j * 10; s = s .. j .. "/" .. j2 .. " " end
print(s)
print(pcall(function() for j = 1, 10, 0 do end end))
print(pcall(function() for j = "a", 2 do end end))
print(pcall(function() for j = 1, {} do end end))

-- generic for with a stateful iterator and multiple variables
local function range(n)
  return function(st, ctl) if ctl < n then return ctl + 1, ctl * 2 end end, nil, 0
end
for i2, dbl in range(3) do print("range", i2, dbl) end

-- functions: declarations, methods, varargs, recursion, tail calls
local obj = {n = 0}
function obj.inc(self, d) self.n = self.n + (d or 1) return self end
function obj:dec(d) self.n = self.n - d return self end
obj:inc():inc(5):dec(2)
print("method", obj.n)
local M = {sub = {}}
function M.sub.f() return "nested" end
print(M.sub.f())
local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
print("fact", fact(20))
local function va(...)
  local n = select('#', ...)
  local first, second = ...
  return n, first, second, ...
end
print(va())
print(va(nil, nil))
print(va(1, 2, 3))
print(({va(4, 5)})[4] == nil, #{va(4, 5)})
local function tail(n) if n == 0 then return "done" end return tail(n - 1) end
print(tail(100000))
local function multi() return 1, 2, 3 end
print(multi(), multi())
print((multi()))
local packed = {multi(), multi()}
print(#packed)

-- table constructors: list items, records, computed keys, separators, multret at the end
local tc = {1, 2; 3, x = "x", ["y" .. 1] = "y1", [10] = 10, multi()}
print(#tc, tc.x, tc.y1, tc[10], tc[4], tc[6])
local big = {}
for j = 1, 51 do big[j] = j end
local lit = {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,
             31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,}
print(#lit, lit[50], lit[51])
print(#{n = 1}, #{nil}, #{})

-- strings: escapes, long strings and comments
print("tab\tq\"uote\' \65\066\x43\u{44} \z
      joined", 'single', "\u{7FF}" == "\xDF\xBF", #"\0abc")
print([[
first line kept]], [==[a]]b]=]c]==])
--[==[ a long
comment ]] still comment ]==] print("after long comment")
--[= not long, a line comment
print("line" .. [[

two]])

-- return as the last statement, empty statements
;;; do ; end
local function early(f) if f then return "early" end return "late" end
print(early(true), early(false))
