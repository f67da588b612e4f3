-- Metatables and every metamethod event, raw access and protected metatables.
local V = {}
V.__index = V
local function vec(x, y) return setmetatable({x = x, y = y}, V) end
V.__add = function(a, b) return vec(a.x + b.x, a.y + b.y) end
V.__sub = function(a, b) return vec(a.x - b.x, a.y - b.y) end
V.__mul = function(a, b) if type(b) == "number" then return vec(a.x * b, a.y * b) end return a.x * b.x + a.y * b.y end
V.__div = function(a, b) return "div" end
V.__mod = function(a, b) return "mod" end
V.__pow = function(a, b) return "pow" end
V.__unm = function(a) return vec(-a.x, -a.y) end
V.__idiv = function(a, b) return "idiv" end
V.__band = function(a, b) return "band" end
V.__bor = function(a, b) return "bor" end
V.__bxor = function(a, b) return "bxor" end
V.__shl = function(a, b) return "shl" end
V.__shr = function(a, b) return "shr" end
V.__bnot = function(a) return "bnot" end
V.__concat = function(a, b)
  local function s(v) return type(v) == "table" and ("<" .. v.x .. "," .. v.y .. ">") or tostring(v) end
  return s(a) .. s(b)
end
V.__len = function(a) return 2 end
V.__eq = function(a, b) return a.x == b.x and a.y == b.y end
V.__lt = function(a, b) return a.x < b.x end
V.__le = function(a, b) return a.x <= b.x end
V.__call = function(self, k) return "called with " .. tostring(k) end
V.__tostring = function(a) return "vec(" .. a.x .. "," .. a.y .. ")" end
function V:len2() return self.x * self.x + self.y * self.y end

local a, b = vec(1, 2), vec(3, 4)
print(tostring(a + b), tostring(b - a), a * b, tostring(a * 3), tostring(-a))
print(a / b, a % b, a ^ b, a // b, a & b, a | b, a ~ b, a << b, a >> b, ~a)
print(a .. b, a .. "!", "!" .. b, 1 .. a, #a, a(7), a:len2())
print(a == vec(1, 2), a ~= vec(1, 2), a == b, a < b, a <= b, a > b, a >= b, rawequal(a, vec(1, 2)))

-- __index and __newindex as tables and functions, chains, rawget/rawset
local base = {greet = "hello"}
local mid = setmetatable({}, {__index = base})
local obj = setmetatable({}, {__index = mid})
print(obj.greet, rawget(obj, "greet"))
local log = {}
local proxy = setmetatable({}, {
  __index = function(t, k) return k .. "!" end,
  __newindex = function(t, k, v) log[#log + 1] = k; rawset(t, k, v * 2) end})
proxy.a = 5
proxy.a = 6            -- present now: no metamethod
print(proxy.a, proxy.zz, #log, log[1])
local store = {}
local redirect = setmetatable({}, {__newindex = store})
redirect.k = "v"
print(rawget(redirect, "k"), store.k)

-- __eq is only tried for two tables; __lt falls back for __le only as 5.3 does
local E = {__eq = function() return true end}
print(setmetatable({}, E) == setmetatable({}, E), setmetatable({}, E) == 1)
local L = {__lt = function(x, y) return true end}
print(setmetatable({}, L) <= setmetatable({}, L))

-- protected metatables, getmetatable of strings and nil
local prot = setmetatable({}, {__metatable = "locked"})
print(getmetatable(prot), pcall(setmetatable, prot, {}))
print(getmetatable("x").__index == string, getmetatable(nil), getmetatable(1))

-- __pairs, ipairs with and without __index, __len on raw tables
local pt = setmetatable({}, {__pairs = function(t) return function(_, k) if not k then return 1, "one" end end, t, nil end})
for k, v in pairs(pt) do print("pairs meta", k, v) end
local it = setmetatable({}, {__index = function(t, i) if i <= 3 then return i * 10 end end})
for i, v in ipairs(it) do io_unused = nil print("ipairs index", i, v) end
for i, v in ipairs({1, 2, nil, 4}) do print("ipairs raw", i, v) end
print(rawlen({1, 2, 3}), rawlen("abcd"), pcall(rawlen, 5))
print(#setmetatable({1, 2, 3}, {__len = function() return 99 end}))

-- __call with extra arguments; __index on a missing method
local callable = setmetatable({}, {__call = function(self, x, y) return x + y end})
print(callable(2, 3), pcall(function() local t = {} return t:missing() end))

-- weak tables: values and keys are cleared by a full collection
local weakv = setmetatable({}, {__mode = "v"})
local weakk = setmetatable({}, {__mode = "k"})
weakv[1] = {}
local keep = {}
weakv[2] = keep
weakk[{}] = 1
weakk[keep] = 2
collectgarbage()
local nk = 0
for _ in pairs(weakk) do nk = nk + 1 end
print("weak", weakv[1], weakv[2] == keep, nk)

-- __gc runs at collection
local finalized = false
setmetatable({}, {__gc = function() finalized = true end})
collectgarbage()
print("finalizer ran", finalized)

-- a metatable that gains "__index" or "__newindex" after a lookup found it absent takes effect
do
  local mt = {}
  local obj = setmetatable({}, mt)
  print("late index", obj.missing)
  mt.__index = {missing = "found"}
  print("late index", obj.missing)
  obj.x = 1
  mt.__newindex = function(t, k, v) rawset(t, k, v * 10) end
  obj.y = 2
  obj.x = 3
  print("late newindex", obj.x, obj.y)
  local arr = setmetatable({}, {__newindex = function(t, k, v) rawset(t, k, v + 1) end})
  arr[1] = 1
  arr[1] = 5
  arr[2] = 7
  print("array newindex", arr[1], arr[2])
  local chain = setmetatable({}, {__index = setmetatable({}, {__index = function(_, k) return k .. "!" end})})
  print("chain", chain.key, chain[5], chain[2.0])
end
