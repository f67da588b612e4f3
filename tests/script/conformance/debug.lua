-- Debug library: hooks, locals, upvalues, getinfo, metatables, user values and tracebacks.
print(debug.gethook())
local events = {}
local function hook(ev, line) events[#events + 1] = ev end
local function callee() return 1 end
debug.sethook(hook, "cr")
callee()
debug.sethook()
print(table.concat(events, ","))
debug.sethook(hook, "cr", 0)
local h, mask, count = debug.gethook()
debug.sethook()
print(h == hook, mask, count)
print(debug.gethook())

-- line hook reports line numbers
local lines = {}
debug.sethook(function(ev, line) lines[#lines + 1] = line end, "l")
local x = 1
x = x + 1
debug.sethook()
print(#lines >= 2, math.type(lines[1]))

-- count hook
local counted = 0
debug.sethook(function(ev) if ev == "count" then counted = counted + 1 end end, "", 10)
for i = 1, 100 do x = x + i end
debug.sethook()
print(counted > 0)

-- hooks per thread
local co = coroutine.create(function() coroutine.yield() end)
debug.sethook(co, hook, "l")
print(debug.gethook(co) == hook, select(2, debug.gethook(co)), debug.gethook())
debug.sethook(co)

-- locals
local function locals(a, b)
  local c = a + b
  local name1, v1 = debug.getlocal(1, 1)
  local name3, v3 = debug.getlocal(1, 3)
  print(name1, v1, name3, v3, debug.getlocal(1, 10))
  print(debug.setlocal(1, 3, 99), c)
  return c
end
print(locals(2, 3))
print(debug.getlocal(locals, 1), debug.getlocal(locals, 2), debug.getlocal(locals, 3))
print(pcall(debug.getlocal, 50, 1))
print(pcall(debug.setlocal, 1, 1))

-- upvalues
local up1, up2 = 10, 20
local function useUps() return up1 + up2 end
print(debug.getupvalue(useUps, 1), debug.getupvalue(useUps, 2))
print(select("#", debug.getupvalue(useUps, 3)))
print(debug.setupvalue(useUps, 1, 5), up1, useUps())
local function other() return up2 end
print(debug.upvalueid(useUps, 2) == debug.upvalueid(other, 1), debug.upvalueid(useUps, 1) == debug.upvalueid(other, 1))
local a1 = 1
local b1 = 2
local function fa() return a1 end
local function fb() return b1 end
debug.upvaluejoin(fa, 1, fb, 1)
print(fa())
print(pcall(debug.upvaluejoin, fa, 1, string.gmatch("a", "a"), 1))
print(pcall(debug.upvaluejoin, fa, 2, fb, 1))
print(pcall(debug.upvalueid, fa, 5))

-- getinfo
local function info() return debug.getinfo(1, "nSlu") end
local i = info()
print(i.what, i.short_src, i.currentline, i.nups, i.nparams, i.isvararg, i.namewhat, i.name)
local fi = debug.getinfo(print)
print(fi.what, fi.short_src, fi.func == print, fi.currentline)
print(debug.getinfo(100))
print(pcall(debug.getinfo, 1, "x"))
local act = debug.getinfo(useUps, "L").activelines
print(type(act))

-- metatables and user values
local vmt = {}
debug.setmetatable(vec2_const(0, 0), vmt)
print(debug.getmetatable(vec2_const(1, 2)) == vmt)
debug.setmetatable(vec2_const(0, 0), nil)
print(debug.getmetatable(vec2_const(1, 2)), debug.getmetatable("x").__index == string)
print(pcall(debug.setmetatable, 1, 2))
print(pcall(debug.getmetatable))
print(debug.getuservalue(1), pcall(debug.setuservalue, 1, 2))
print(type(debug.getregistry()))

-- traceback
local t = {}
print(debug.traceback(t) == t)
print((debug.traceback("msg", 1):gsub("\n.*", "")))
print(debug.traceback("msg", 1):find("stack traceback:", 1, true) ~= nil)
print(debug.traceback(co):sub(1, 16))
