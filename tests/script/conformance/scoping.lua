-- Locals, shadowing, upvalues shared between closures, fresh locals per iteration, goto and _ENV.
local x = 1
local function getx() return x end
do local x = 2; print("shadow", x, getx()) end
x = 3
print("upvalue sees assignment", getx())

local function counter()
  local n = 0
  return function() n = n + 1 return n end, function() return n end
end
local inc, get = counter()
inc(); inc()
local inc2 = counter()
inc2()
print("shared upvalue", get(), inc2())

local fns = {}
for i = 1, 3 do fns[i] = function() return i end end
print("fresh per iteration", fns[1](), fns[2](), fns[3]())
local wf = {}
local j = 0
while j < 3 do j = j + 1; local k = j; wf[j] = function() k = k + 10 return k end end
print("while locals", wf[1](), wf[1](), wf[2]())
local rf = {}
repeat local r = #rf + 1; rf[r] = function() return r end until r == 2
print("repeat locals", rf[1](), rf[2]())

-- deep nesting: an upvalue three functions out
local function outer()
  local v = "deep"
  return function() return function() return function() return v end end end
end
print(outer()()()())

-- goto: continue, backward jumps, nested loops, jumping out of blocks closes upvalues
for i = 1, 5 do
  if i % 2 == 0 then goto continue end
  print("odd", i)
  ::continue::
end
local n = 0
::top::
n = n + 1
if n < 3 then goto top end
print("backward", n)
for a = 1, 3 do
  for b = 1, 3 do
    if a * b == 4 then goto out end
  end
end
::out::
print("left nested loops")
local saved = {}
do
  local c = 0
  ::again::
  local cap = c
  saved[#saved + 1] = function() return cap end
  c = c + 1
  if c < 3 then goto again end
end
print("goto closes upvalues", saved[1](), saved[2](), saved[3]())
do
  local first
  ::redo::
  local second
  print("second is reset", second)
  if not first then first = true; second = 1; goto redo end
end
do goto fin; local unused = 1; ::fin:: end
print("label at block end")

-- globals live in _ENV; a local _ENV changes where free names go
gv = "global"
print(gv, _ENV.gv, _G.gv)
do
  local _ENV = {print = print}
  newglobal = 42
  print("local env", newglobal)
end
print("outer env", newglobal)
local function withenv()
  local _ENV = {tostring = tostring}
  return tostring(print)
end
print("env function", withenv())
