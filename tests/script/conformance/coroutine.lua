-- Coroutine library: status transitions, resume results and errors, wrap error positions.
local co = coroutine.create(function(a, b)
  print("inside", a, b, coroutine.status(coroutine.running()))
  local c = coroutine.yield(a + b)
  print("resumed with", c)
  return "done"
end)
print("fresh", coroutine.status(co))
print(coroutine.resume(co, 1, 2))
print("after yield", coroutine.status(co))
print(coroutine.resume(co, "x"))
print("finished", coroutine.status(co))
print(coroutine.resume(co))

-- status of the resumer seen from inside is "normal"
local outer
outer = coroutine.create(function()
  local inner = coroutine.create(function() return coroutine.status(outer) end)
  return coroutine.resume(inner)
end)
print(coroutine.resume(outer))

-- failing coroutine is dead
local bad = coroutine.create(function() error("oops", 0) end)
print(coroutine.resume(bad))
print(coroutine.status(bad))

-- wrap: string errors get the caller's position, tables pass unchanged
local w = coroutine.wrap(function() error("boom", 0) end)
print(pcall(w))
local errt = {}
local w2 = coroutine.wrap(function() error(errt) end)
local ok, e = pcall(w2)
print(ok, e == errt)
local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end)
print(gen(), gen(), gen())

print(coroutine.isyieldable())
print(coroutine.wrap(function() return coroutine.isyieldable() end)())
print(select(2, coroutine.running()))
print(pcall(coroutine.resume, 1))
print(pcall(coroutine.status, {}))
print(pcall(coroutine.create, 1))

-- yields that would cross a native call without a continuation
print(coroutine.resume(coroutine.create(function()
  table.sort({3, 2, 1}, function(a, b) coroutine.yield() end)
end)))
print(coroutine.resume(coroutine.create(function()
  return tostring(setmetatable({}, {__tostring = function() coroutine.yield() end}))
end)))
print(pcall(coroutine.yield))
-- a metamethod called from script code may yield
local yielder = setmetatable({}, {__index = function(t, k) return coroutine.yield(k) end})
local co2 = coroutine.create(function() return yielder.key end)
print(coroutine.resume(co2))
print(coroutine.resume(co2, "value"))
