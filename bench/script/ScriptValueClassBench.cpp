// The maths value classes against the reference Lua 5.3 library running the same maths on tables,
// each a fair pair in one run: the same loop, the same inputs, the same arithmetic; both states
// open before the timing; results cross-checked outside it. Our machine running the table version
// is reported beside each pair.
//   - vector normalisation and cross products;
//   - quaternion products with renormalisation;
//   - point rotation through ToWorldPos of a quaternion and of a TransformQ.
#include "common/PairedRatio.h"
#include "script/ReferenceLua.h"

#include <cmath>
#include <string>

#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

namespace
{
using namespace Kestro::Lua;

// Sums are taken in blocks of 1000 so that 32-bit and 64-bit sums agree closely.
const char* kVectorOurs = R"(
local V = require 'Vector3'
local a, total = V:new(0.3, 0.5, 0.7), 0
for block = 1, 100 do
  local s = 0
  for i = 1, 1000 do
    local v = V:new(i, block, 1):Normalised()
    local c = v:Cross(a)
    s = s + c:X() + c:Y() + c:Z()
  end
  total = total + s
end
return total
)";
// Must stay step for step the same maths as kVectorOurs, since the totals are compared. For i = 2,
// block = 1 the vector (2, 1, 1) has length sqrt(6), and its cross product with a is (0.2, -1.1,
// 0.7) / sqrt(6), adding about -0.082. The zero-length branch is not taken here because z is 1.
const char* kVectorTables = R"(
local sqrt = math.sqrt
local function new(x, y, z) return {x = x, y = y, z = z} end
local function normalised(v)
  local l = sqrt(v.x * v.x + v.y * v.y + v.z * v.z)
  if l == 0 then return new(0, 0, 1) end
  return new(v.x / l, v.y / l, v.z / l)
end
local function cross(a, b) return new(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x) end
local a, total = new(0.3, 0.5, 0.7), 0
for block = 1, 100 do
  local s = 0
  for i = 1, 1000 do
    local v = normalised(new(i, block, 1))
    local c = cross(v, a)
    s = s + c.x + c.y + c.z
  end
  total = total + s
end
return total
)";

// The axis (0.6, 0.8, 0) has length 1, as 0.36 + 0.64 = 1. Each block multiplies 1000 small turns
// and then renormalises, so rounding cannot build up in the length of q over the 50,000 products.
const char* kQuaternionOurs = R"(
local Q, V = require 'Quaternion', require 'Vector3'
local step = Q.FromAxisAngle(V:new(0.6, 0.8, 0), 0.001)
local q, total = Q.Identity, 0
for block = 1, 50 do
  for i = 1, 1000 do q = step:ToWorld(q) end
  q = q:Normalised()
  total = total + q:X() + q:Y() + q:Z() + q:W()
end
return total
)";
// The step is written out from half the angle, 0.001 / 2 = 0.0005, with w last. normalised has no
// zero test because products of unit quaternions stay close to length 1.
const char* kQuaternionTables = R"(
local sqrt, sin, cos = math.sqrt, math.sin, math.cos
local function new(x, y, z, w) return {x = x, y = y, z = z, w = w} end
local function mul(p, q)
  return new(p.w * q.x + q.w * p.x + p.y * q.z - p.z * q.y, p.w * q.y + q.w * p.y + p.z * q.x - p.x * q.z,
             p.w * q.z + q.w * p.z + p.x * q.y - p.y * q.x, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z)
end
local function normalised(q)
  local l = sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w)
  return new(q.x / l, q.y / l, q.z / l, q.w / l)
end
local s = sin(0.0005)
local step = new(0.6 * s, 0.8 * s, 0, cos(0.0005))
local q, total = new(0, 0, 0, 1), 0
for block = 1, 50 do
  for i = 1, 1000 do q = mul(step, q) end
  q = normalised(q)
  total = total + q.x + q.y + q.z + q.w
end
return total
)";

// t shares the rotation q and adds (1, 2, 3), so b is a plus that offset and each point
// contributes twice the sum of a, plus 6.
const char* kRotateOurs = R"(
local Q, T, V = require 'Quaternion', require 'TransformQ', require 'Vector3'
local q = Q.FromAxisAngle(V:new(0.6, 0.8, 0), 0.7)
local t = T.FromOrPos(q, V:new(1, 2, 3))
local total = 0
for block = 1, 100 do
  local s = 0
  for i = 1, 500 do
    local p = V:new(i * 0.01, block * 0.01, 1)
    local a = q:ToWorldPos(p)
    local b = t:ToWorldPos(p)
    s = s + a:X() + a:Y() + a:Z() + b:X() + b:Y() + b:Z()
  end
  total = total + s
end
return total
)";
// The half angle is 0.7 / 2 = 0.35. As a check on rotate, a quarter turn about z has z = w =
// 0.7071 and takes (1, 0, 0) to (0, 1, 0). The block sum is called acc because s already holds the
// sine.
const char* kRotateTables = R"(
local sin, cos = math.sin, math.cos
local function new(x, y, z) return {x = x, y = y, z = z} end
-- q (v, 0) q* as the two Hamilton products, and the placement as rot(q, v) + p.
local function rotate(q, v)
  local x = q.w * v.x + q.y * v.z - q.z * v.y
  local y = q.w * v.y + q.z * v.x - q.x * v.z
  local z = q.w * v.z + q.x * v.y - q.y * v.x
  local w = -q.x * v.x - q.y * v.y - q.z * v.z
  return new(-w * q.x + q.w * x - y * q.z + z * q.y, -w * q.y + q.w * y - z * q.x + x * q.z,
             -w * q.z + q.w * z - x * q.y + y * q.x)
end
local function toWorldPos(t, v)
  local r = rotate(t.q, v)
  return new(r.x + t.p.x, r.y + t.p.y, r.z + t.p.z)
end
local s = sin(0.35)
local q = {x = 0.6 * s, y = 0.8 * s, z = 0, w = cos(0.35)}
local t = {q = q, p = new(1, 2, 3)}
local total = 0
for block = 1, 100 do
  local acc = 0
  for i = 1, 500 do
    local p = new(i * 0.01, block * 0.01, 1)
    local a = rotate(q, p)
    local b = toWorldPos(t, p)
    acc = acc + a.x + a.y + a.z + b.x + b.y + b.z
  end
  total = total + acc
end
return total
)";

// Both texts of a row must return the same number within the tolerance of Agree; a change to the
// loop or inputs of one has to be made in the other.
struct Work
{
    const char* name;
    const char* ours;
    const char* tables;
    // Applies to the value-class pair only; the pair with tables on both machines is given 0.
    double target;
};
const Work kWork[] = {
    {"vector normalisation and cross products", kVectorOurs, kVectorTables, 4.0},
    {"quaternion products", kQuaternionOurs, kQuaternionTables, 3.0},
    {"point rotation through ToWorldPos", kRotateOurs, kRotateTables, 3.0},
};

// The counterpart of ReferenceLua::RunNumber, with the same calls in the same order, so that
// neither side carries extra work inside the timing. The text is compiled anew on each call.
bool RunOurs(lua_State* L, const char* text, double* result, std::string* error)
{
    const bool ok = luaL_loadstring(L, text) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK;
    if (!ok && error)
        *error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
    // Timed runs pass null and skip the read. A script that returned nothing would read as 0,
    // because lua_pcall pads the one requested result with nil.
    if (ok && result)
        *result = lua_tonumber(L, -1);
    // Drops the result or the error message, so repeated runs in the open state do not grow its
    // stack. It comes after both reads, and it empties the whole stack, so callers must keep
    // nothing on it.
    lua_settop(L, 0);
    return ok;
}

// The tolerance is relative to b with a floor of 1, leaving room for 32-bit against 64-bit
// arithmetic: b = 300000 allows a difference of 300, b = 0.5 allows 0.001. A NaN on either side
// compares false and so fails the check.
bool Agree(double a, double b) { return std::fabs(a - b) <= 1e-3 * std::fmax(1.0, std::fabs(b)); }

KESTRO_BENCH_GROUP(ScriptValueClasses)
{
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x4000000, settings);
    lua_State* ours = Kestro::LuaManager::MainStateHolder()->State();
    // One state per side serves all rows. The scripts declare only locals, so no row leaves
    // globals behind for the next.
    ReferenceLua::State* peer = ReferenceLua::Open();
    for (const Work& w : kWork)
    {
        // a is the value classes, b the reference library on tables, c the same tables on our
        // machine; a and c are both judged against b.
        double a = 0, b = 0, c = 0;
        std::string error;
        // Stops at the first failure, so error holds the message of the run that failed.
        if (!RunOurs(ours, w.ours, &a, &error) || !ReferenceLua::RunNumber(peer, w.tables, &b, &error) ||
            !RunOurs(ours, w.tables, &c, &error))
        {
            Bench::Check(false, std::string(w.name) + " failed: " + error);
            // A failing row is not timed, because the timed calls ignore failure; the remaining
            // rows still run.
            continue;
        }
        Bench::Check(Agree(a, b) && Agree(c, b), std::string(w.name) + " results agree on both sides");
        const std::string name = std::string("script ") + w.name;
        Bench::Pair(name + " with the value classes vs reference Lua 5.3 tables", w.target,
                    [&] { return Bench::Time([&] { RunOurs(ours, w.ours, nullptr, nullptr); }); },
                    [&] { return Bench::Time([&] { ReferenceLua::RunNumber(peer, w.tables, nullptr, nullptr); }); });
        // Separates the two causes of the figure above: this ratio shows the machines alone on
        // equal text, and the rest of the gain comes from the value classes.
        Bench::Pair(name + ", tables on our machine vs reference Lua 5.3 tables", 0,
                    [&] { return Bench::Time([&] { RunOurs(ours, w.tables, nullptr, nullptr); }); },
                    [&] { return Bench::Time([&] { ReferenceLua::RunNumber(peer, w.tables, nullptr, nullptr); }); });
        // Boxes of both sides go between runs, not inside the next timing.
        lua_gc(ours, LUA_GCCOLLECT, 0);
    }
    // Only the peer state is closed by hand; ours was obtained from the manager and must not be
    // used after Shutdown.
    ReferenceLua::Close(peer);
    Kestro::LuaManager::Shutdown();
}
} // namespace
