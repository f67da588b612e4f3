-- Base library functions and their argument errors.
print(type(nil), type(true), type(1), type(1.5), type("s"), type({}), type(print), type(vec2_const(1, 2)), type(vec3_const(1, 2, 3)))
print(pcall(type))
print(tostring(nil), tostring(false), tostring(12), tostring(-0.0), tostring(100.0), tostring(1e15), tostring(2^24), tostring(1/3))
print(tostring(123456.7), tostring(0.1), tostring(-1e-5), tostring(3.14159265), tostring(1e100), tostring(2^63), tostring(-2^63))
print(tostring(setmetatable({}, {__tostring = function() return "custom" end})), pcall(tostring))
print(pcall(print, setmetatable({}, {__tostring = function() return 1 end})))
print(pcall(print, setmetatable({}, {__tostring = function() return {} end})))

-- tonumber with and without a base
print(tonumber("0x10"), tonumber("0x1p4"), tonumber("  10  "), tonumber("1e2"), tonumber("10a"), tonumber("inf"), tonumber("nan"))
print(tonumber("9223372036854775808"), tonumber("18446744073709551617"), tonumber(""), tonumber("  "), tonumber(5), tonumber(nil))
print(tonumber("z", 36), tonumber("8", 8), tonumber("ff", 16), tonumber(" -FF ", 16), tonumber("+11", 2), tonumber("1 1", 10))
print(tonumber("7fffffffffffffff", 16), tonumber("10000000000000000", 16), tonumber("", 10))
print(pcall(tonumber, "1", 1), pcall(tonumber, "1", 37))
print(pcall(tonumber, 10, 16))
print(pcall(tonumber))

-- select
print(select("#"), select("#", nil, nil), select(2, "a", "b", "c"), select(-1, "a", "b", "c"))
print(select(5, "a", "b"), pcall(select, 0, "a"), pcall(select, -3, "a"))
print(pcall(select, "x"))

-- raw access
local t = setmetatable({}, {__index = function() return "meta" end, __newindex = function() error("no") end})
print(rawget(t, "k"), t.k, rawset(t, "k", 1) == t, rawget(t, "k"), rawequal(t, t), rawequal(1, 1.0), rawequal("a", "a"))
print(pcall(rawget, 1, 2), pcall(rawset, {}, nil, 1))
print(pcall(rawequal, 1))
print(pcall(rawget, {}))

-- next and pairs over every key kind
local keys = {10, 20, 30, x = 1}
local count, sum = 0, 0
for k, v in pairs(keys) do count = count + 1; sum = sum + v end
print(count, sum, next({}), next({5}), pcall(next, {}, "missing"))
print(pcall(pairs, nil))
print(pcall(ipairs))

-- setmetatable and getmetatable argument checks
print(pcall(setmetatable, 1, {}))
print(pcall(setmetatable, {}, 1))
print(pcall(setmetatable, {}))
print(getmetatable(setmetatable({}, {__metatable = false})))

-- collectgarbage options
print(type(collectgarbage("count")), collectgarbage("isrunning"), type(collectgarbage("step")), collectgarbage())
local s0 = collectgarbage("sequence")
collectgarbage("collect")
print("sequence grows", collectgarbage("sequence") - s0)
print(collectgarbage("stop"), collectgarbage("isrunning"), collectgarbage("restart"), collectgarbage("isrunning"))
print(collectgarbage("setpause", 150) > 0, collectgarbage("setstepmul", 10), collectgarbage("setstepmul", 200))
print(pcall(collectgarbage, "bogus"))

-- load with an environment, a reader function and the loadstring name
local env = {y = 5}
local f = load("x = y * 2 return x", "=env", "t", env)
print(f(), env.x, x)
print(loadstring == load, load("return ...", "=va")(1, 2))
print(pcall(function() return load() end))  -- named by the call site: load and loadstring are one function
print(pcall(dofile, "/nonexistent/file.lua"))
print(loadfile("/nonexistent/file.lua"))
print(_VERSION, _G._G == _G, _G.print == print)
