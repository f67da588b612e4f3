// Interpreter benchmarks: each script runs in our script machine and in the reference Lua 5.3
// library, both in this process (state creation and library set-up included, no process start-up
// on either side) on the same script text; the vector script uses tables on both sides, and our
// native vectors are reported beside. One paired-ratio line per script (peer time / our time;
// above 1 = ours faster) and the geometric mean of the script medians.
#include "common/PairedRatio.h"
#include "script/ReferenceLua.h"
#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
using namespace Kestro::Lua;

// One benchmark row. A row with its own peer text yields two figures: the peer text on both sides,
// which enters the mean, and then ours against peer, which is only printed.
struct Script {
  const char* name;
  const char* ours;
  const char* peer;  // nullptr: the same text
};

// Nearly every script ends in an assert or raises an error itself, so a wrong result becomes a
// failed lua_pcall and BothRun drops the script before it is timed. The expected values follow
// from the loop bounds: 20 rounds of 1500 appended characters give 30000, and one key in 100 over
// 200000 turns gives 2000. In the vector script each turn adds 0.5 * 0.5 and subtracts 0.25, all
// exact in binary, so v ends at exactly zero. Texts holding a bracket followed by a quote, such as
// the gsub patterns, need the R"lua( delimiter, because a plain R"( literal would end there.
const Script kScripts[] = {
    {"fib", R"(local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
assert(fib(29) == 514229))", nullptr},
    {"numeric_loops", R"(local s = 0
for i = 1, 6000000 do s = s + i % 7 * 2 - (i // 3) % 5 end
local x = 0.0
for i = 1, 3000000 do x = x + 0.25 * (i % 10) end
local w, n = 0, 0
while n < 2000000 do n = n + 1; if n & 3 == 0 then w = w + 1 end end
assert(w == 500000))", nullptr},
    {"table_fill_lookup", R"(local t = {}
for i = 1, 1000000 do t[i] = i * 2 end
local s = 0
for r = 1, 5 do for i = 1, #t do s = s + t[i] end end
local h = {}
local keys = {}
for i = 1, 1000 do keys[i] = "key" .. i end
for r = 1, 200 do for i = 1, 1000 do local k = keys[i] h[k] = (h[k] or 0) + i end end
local c = 0
for k, v in pairs(h) do c = c + 1 end
assert(c == 1000))", nullptr},
    {"string_building", R"(local parts = {}
for i = 1, 300000 do parts[#parts + 1] = "item" .. i .. ";" end
local total = 0
for r = 1, 20 do
  local s = ""
  for i = 1, 1500 do s = s .. "x" end
  total = total + #s
end
local keys = 0
for i = 1, 200000 do local k = "k" .. (i % 100) if k == "k7" then keys = keys + 1 end end
assert(total == 30000 and keys == 2000))", nullptr},
    {"closures", R"(local function make(n) return function(x) return x + n end end
local s = 0
for i = 1, 1500000 do local f = make(i) s = s + f(1) end
local function counter() local c = 0 return function() c = c + 1 return c end end
local c = counter()
for i = 1, 3000000 do c() end
assert(c() == 3000001))", nullptr},
    {"method_calls", R"(local Account = {}
Account.__index = Account
function Account.new(b) return setmetatable({balance = b}, Account) end
function Account:deposit(v) self.balance = self.balance + v end
function Account:get() return self.balance end
local Savings = setmetatable({}, {__index = Account})
Savings.__index = Savings
function Savings:interest() self:deposit(self:get() % 3) end
local a = setmetatable(Account.new(0), Savings)
for i = 1, 1500000 do a:deposit(1) a:interest() end
assert(a:get() > 0))", nullptr},
    {"table_sort", R"(local t = {}
local x = 12345
for i = 1, 200000 do x = (x * 1103515245 + 12345) % 2147483648 t[i] = x end
table.sort(t)
for i = 2, #t do if t[i - 1] > t[i] then error("unsorted") end end)", nullptr},
    {"vector_arithmetic", R"(local v = vec3_const(0, 0, 0)
local d = vec3_const(0.5, 1, 1.5)
local p = vec2_const(1, 1)
for i = 1, 3000000 do
  v = v + d * 0.5 - vec3_const(0.25, 0.5, 0.75)
  p = p * 1.0 + vec2_const(0, 1)
end
assert(v == vec3_const(0, 0, 0)))",
     R"(local V3 = {}
V3.__index = V3
local function v3(x, y, z) return setmetatable({x = x, y = y, z = z}, V3) end
V3.__add = function(a, b) return v3(a.x + b.x, a.y + b.y, a.z + b.z) end
V3.__sub = function(a, b) return v3(a.x - b.x, a.y - b.y, a.z - b.z) end
V3.__mul = function(a, s) return v3(a.x * s, a.y * s, a.z * s) end
local V2 = {}
local function v2(x, y) return setmetatable({x = x, y = y}, V2) end
V2.__add = function(a, b) return v2(a.x + b.x, a.y + b.y) end
V2.__mul = function(a, s) return v2(a.x * s, a.y * s) end
local v = v3(0, 0, 0)
local d = v3(0.5, 1, 1.5)
local q = v3(0.25, 0.5, 0.75)
local p = v2(1, 1)
local up = v2(0, 1)
for i = 1, 3000000 do
  v = v + d * 0.5 - q
  p = p * 1.0 + up
end
assert(v.x == 0))"},
    {"string_gsub", R"lua(local text = string.rep("The quick brown fox jumps over the lazy dog. ", 200)
local n = 0
for r = 1, 60 do
  local s, c = text:gsub("%w+", string.upper)
  local s2, c2 = text:gsub("(%w+) (%w+)", "%2 %1")
  local s3, c3 = text:gsub("o", {o = "0"})
  local s4 = text:gsub("%s+", " ")
  n = n + c + c2 + c3 + #s4
end
assert(n > 0)
)lua", nullptr},
    {"string_find_patterns", R"lua(local lines = {}
for i = 1, 2000 do lines[i] = "key" .. i .. " = value" .. (i * 7) .. " ; comment " .. i end
local found = 0
for r = 1, 40 do
  for i = 1, #lines do
    local l = lines[i]
    local k, v = l:match("^(%w+)%s*=%s*(%w+)")
    if k and l:find("comment", 1, true) and l:find("%d+$") then found = found + 1 end
    for w in l:gmatch("%a+") do found = found + 1 end
  end
end
assert(found > 0)
)lua", nullptr},
    {"string_format", R"lua(local acc = 0
for i = 1, 200000 do
  local s = string.format("%d:%5.2f|%s|%x|%-8s|%q", i, i / 3, "name", i, "pad", "q\n")
  acc = acc + #s
end
assert(acc > 0)
)lua", nullptr},
    {"string_concat", R"lua(local total = 0
for r = 1, 40 do
  local t = {}
  for i = 1, 10000 do t[i] = tostring(i) end
  local s = table.concat(t, ",")
  local u = s:sub(1, 1000):rep(20, "-"):reverse():lower()
  total = total + #s + #u + select(2, s:byte(1, 10))
end
assert(total > 0)
)lua", nullptr},
};

// Follows the lua_Alloc contract: size 0 must free the block and return null, which realloc(ptr,
// 0) does not promise, and a null ptr makes realloc act as malloc. The user data and the old size
// are not needed.
void* Alloc(void*, void* ptr, size_t, size_t nsize) {
  if (nsize == 0) {
    std::free(ptr);
    return nullptr;
  }
  return std::realloc(ptr, nsize);
}

// Takes the same steps as ReferenceLua::Run, from a new state to its close, so that a timed run
// covers equal work on both sides.
bool RunOurs(const char* text, std::string* error) {
  lua_State* L = lua_newstate(Alloc, nullptr);
  luaL_openengine(L);
  // A failed load short-circuits the call. Either failure leaves its message on top of the stack,
  // so one read at -1 serves both.
  const bool ok = luaL_loadstring(L, text) == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK;
  // The message is copied before lua_close because the state owns the string. lua_tostring gives
  // null for an error value that is neither string nor number, and a std::string must not be built
  // from null.
  if (!ok && error) *error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "unknown error";
  lua_close(L);
  return ok;
}

// Runs the text once on each side outside the timing; a failure on either is a failed check.
bool BothRun(const char* name, const char* ours, const char* peer) {
  std::string error;
  // The reference side runs only after ours succeeds, so the shared error string is still empty
  // when it is handed over.
  if (!RunOurs(ours, &error)) {
    Bench::Check(false, std::string(name) + " failed in the script machine: " + error);
    return false;
  }
  if (!ReferenceLua::Run(peer, &error)) {
    Bench::Check(false, std::string(name) + " failed in the reference Lua: " + error);
    return false;
  }
  return true;
}

// The timed calls drop both the result and the message, so a script that stopped early would
// simply look fast. Call BothRun on the same texts first. Each run opens and closes its own state,
// so no garbage passes from one run to the next.
Bench::Ratio Compare(const char* ours, const char* peer) {
  return Bench::Compare([&] { return Bench::Time([&] { RunOurs(ours, nullptr); }); },
                        [&] { return Bench::Time([&] { ReferenceLua::Run(peer, nullptr); }); });
}

KESTRO_BENCH_GROUP(Scripts) {
  // The start values lie outside any plausible ratio, so the first median replaces both lowest and
  // highest.
  double logSum = 0, lowest = 1e30, highest = 0;
  int counted = 0;
  for (const Script& s : kScripts) {
    // The same text on both sides: for the vector script, the table version.
    const char* text = s.peer ? s.peer : s.ours;
    // This full name, suffix included, is what the filter sees and what is printed; failure
    // messages use the short s.name.
    const std::string name = std::string("script ") + s.name + (s.peer ? " (tables on both sides)" : "");
    // The filter is asked first, so an unwanted script is not even run once. A script skipped here
    // for either reason leaves counted short, which also suppresses the mean below.
    if (!Bench::Wanted(name) || !BothRun(s.name, text, text)) continue;
    const Bench::Ratio r = Compare(text, text);
    Bench::Print(name + " vs reference Lua 5.3", r, 1.0);
    // Logs are summed so that a gain and an equal loss cancel: medians 2.0 and 0.5 sum to 0 and
    // give a mean of 1.0, where a plain average would give 1.25.
    logSum += std::log(r.median);
    lowest = std::min(lowest, r.median);
    highest = std::max(highest, r.median);
    ++counted;
    // s.ours has not run yet for such a row, so it needs its own BothRun. The figure stays out of
    // logSum, since the two sides run different texts.
    if (s.peer && BothRun(s.name, s.ours, s.peer))
      Bench::Print(std::string("script ") + s.name + " (our native vectors) vs reference Lua 5.3 tables",
                   Compare(s.ours, s.peer), 0);
  }
  // The mean is printed only when every script counted; over a filtered subset it would not be
  // comparable with the full figure.
  if (counted == int(sizeof(kScripts) / sizeof(kScripts[0]))) {
    Bench::Ratio mean;
    mean.median = std::exp(logSum / counted);
    // Here min and max carry the lowest and highest script medians, not the spread of rounds, and
    // pairs carries the number of scripts.
    mean.min = lowest;
    mean.max = highest;
    mean.pairs = counted;
    Bench::Print("script geometric mean of the medians [lowest-highest script]", mean, 1.3);
  }
  // Almost no work of its own, so the time is that of creating the state, opening the libraries,
  // compiling one line and closing. Every script figure above contains this cost too.
  const char* empty = "local x = 1";
  // Independent of counted, so start-up can be measured when the scripts are filtered out.
  if (Bench::Wanted("script start-up") && BothRun("start-up", empty, empty))
    Bench::Print("script start-up (new state, libraries, close) vs reference Lua 5.3", Compare(empty, empty), 1.0);
}

}  // namespace
