-- Vector constants and vector values: types, text form, arithmetic, equality, keys and errors.
local v = vec2_const(1, -2.5)
local w = vec3_const(1, 2, 3)
print(type(v), type(w), v, w)
print(vec2_const( -- a comment between tokens
  - 1.5, 0x10), vec3_const(16777217, 1e39, -0), vec2_const(.5, 3.))
print(v == vec2_const(1, -2.5), v ~= w, vec2_const(1, 2) == vec3_const(1, 2, 0), vec2_const(0, -0) == vec2_const(0, 0))
print(v == 1, rawequal(w, vec3_const(1, 2, 3)), not v, not not w, v and "truthy")

-- arithmetic: component-wise with the same kind, scaling with numbers
local a, b = vec2_const(1, 2), vec2_const(3, 4)
print(a + b, b - a, a * b, a * 2, 2 * a, b / a, b / 2, -a, -vec3_const(1, -2, 0))
print(vec3_const(2, 4, 6) / 2, vec3_const(1, 2, 3) * vec3_const(2, 2, 2), a * "2", -vec2_const(0, 0))
local acc = vec3_const(0, 0, 0)
for i = 1, 10 do acc = acc + vec3_const(0.1, 1, 1) * i end
print(acc)

-- operations without vector rules take the metamethod path and fail without one
local function try(f) local ok, msg = pcall(f) print(ok, msg) end
try(function() return a + w end)
try(function() return a + 1 end)
try(function() return 1 + a end)
try(function() return 1 / a end)
try(function() return a % 2 end)
try(function() return a // 2 end)
try(function() return a ^ 2 end)
try(function() return a < b end)
try(function() return #a end)
try(function() return a .. "" end)
try(function() return a.x end)
try(function() return a & 1 end)

-- vectors as table keys, including computed ones; the two kinds are different keys
local t = {}
t[vec2_const(1, 2)] = "v2"
t[vec3_const(1, 2, 0)] = "v3"
print(t[a], t[vec2_const(0.5, 1) * 2], t[vec3_const(1, 2, 0)], t[vec2_const(2, 1)])
local lit = {[vec2_const(5, 5)] = 1, vec2_const(7, 7)}
print(lit[vec2_const(5, 5)], lit[1])

-- vectors in conditions, as arguments, in varargs and returns
local function pass(...) return ... end
print(pass(vec2_const(1, 1), vec3_const(2, 2, 2)))
if vec2_const(0, 0) then print("a vector is true") end
local same = 0
local function k() return vec2_const(9, 9), vec2_const(9, 9) end
local k1, k2 = k()
if k1 == k2 then same = 1 end
print("constants compare equal", same)
print(tostring(vec2_const(1e-7, 123456789)), tostring(vec3_const(-0.1, 100, 2)))
-- equal vectors share a constant only when bit-identical: the sign of a zero survives
print("zero signs kept", vec2_const(0, -0), vec2_const(0, 0), vec2_const(-0, 0), vec3_const(-0, 0, -0))
