-- Run-time error messages with variable descriptions, error levels, error objects and tracebacks.
local function try(f, ...) print(select(2, pcall(f, ...))) end
try(function() undefinedfn() end)
try(function() local t = {} t.a.b = 1 end)
try(function() local t = {} return t.x.y end)
try(function() local b = true return b.y.z end)
try(function() local n = 5 return n() end)
try(function() local t = {} t:nomethod() end)
try(function() return nil + 1 end)
try((function() local up = {} return function() return up + 1 end end)())
try(function() return ("x")() end)
try(function() local t = setmetatable({}, {__index = function(t, k) error("index " .. k) end}) return t.key end)
try(function() local t = {} t[nil] = 1 end)
try(function() local t = {} t[0/0] = 1 end)
try(function() return 2^63 // 1 | 0 end)

-- error levels and non-string error objects
local function lvl(level) error("at level " .. level, level) end
local function caller(level) lvl(level) end
try(caller, 1)
try(caller, 2)
try(caller, 0)
try(function() error() end)
try(function() error(42) end)
try(function() error(42, 0) end)
local tableerr = {code = 7}
print(select(2, pcall(error, tableerr)) == tableerr)
print(pcall(error))
try(function() assert(false) end)
try(function() assert(nil, "custom message") end)
print(select(2, pcall(assert, false, tableerr)) == tableerr)
print(pcall(assert, 1, 2, 3))
try(assert)

-- xpcall with a message handler; errors inside the handler
print(xpcall(function() error("handled") end, function(m) return "handler got: " .. m end))
print(xpcall(function(a, b) return a + b end, print, 2, 3))
print(xpcall(function() error("x") end, function() error("again") end))
try(xpcall, print)

-- tracebacks through nested calls, tail calls and a long stack
local function inner() error("deep failure") end
local function middle() inner() end
local function outer() middle() end
print(select(2, xpcall(outer, traceback)))
local function tailer() return inner() end
print(select(2, xpcall(tailer, traceback)))
local function recurse(n) if n == 0 then error("bottom") end recurse(n - 1) end
print(select(2, xpcall(recurse, traceback, 30)))
print(traceback("from main", 1))
print(select(2, xpcall(function() local x = nil; x() end, traceback)))

-- stack overflow is caught
local function inf(n) return 1 + inf(n + 1) end
local ok, msg = pcall(inf, 1)
print(ok, msg)
local depth = 0
local function cstack() depth = depth + 1; return pcall(cstack) end
print(cstack(), depth > 150)

-- the native-call depth limit: "C stack overflow" when nested native calls reach 200, and an error
-- handler that keeps failing ends as "error in error handling" at 225
local cdepth = 0
local function viagsub(s) cdepth = cdepth + 1; return (string.gsub(s, ".", viagsub)) end
print(pcall(viagsub, "x"))
print("gsub depth", cdepth)
local handled = 0
print(xpcall(error, function(m) handled = handled + 1; error(m) end, "first"))
print("handler runs", handled)
local mdepth = 0
local chain = setmetatable({}, {__index = function(t, k) mdepth = mdepth + 1; return t[k] end})
print(pcall(function() return chain.x end))
print("index depth", mdepth)
