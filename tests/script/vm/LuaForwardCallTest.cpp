// Forwarding closures (`function(...) return f(o, ...) end` over a native f) run without dispatch:
// every case runs once with forwarding on and once with every instruction dispatched, and the
// transcripts (results, error texts, tracebacks, frame info, hook events, collector steps and
// the allocations made) must be the same.
#include <cctype>
#include <cstring>
#include <string>

#include "script/vm/LuaAux.h"
#include "script/vm/LuaState.h"
#include "script/vm/lib/LuaLib.h"
#include "tests/script/vm/ScriptVmFixture.h"

namespace Kestro::Lua::Test {
namespace {

// Returns its argument count, then its arguments.
int Echo(lua_State* L) {
  const int n = lua_gettop(L);
  lua_pushinteger(L, n);
  lua_insert(L, 1);
  return n + 1;
}

int Raise(lua_State* L) { return luaL_error(L, "raised with %d", lua_gettop(L)); }

// What the native code sees of its caller: position, frame info of levels 1 and 2, a traceback.
int Where(lua_State* L) {
  luaL_where(L, 1);
  lua_Debug ar;
  for (int level = 1; level <= 2; ++level) {
    if (!lua_getstack(L, level, &ar) || !lua_getinfo(L, "Slntu", &ar)) return luaL_error(L, "no level %d", level);
    lua_pushfstring(L, "|%s:%d:%d:%s:%s:%d:%d:%d:%d", ar.short_src, ar.currentline, ar.linedefined, ar.what,
                    ar.namewhat, int(ar.istailcall), int(ar.nparams), int(ar.isvararg), int(ar.nups));
  }
  luaL_traceback(L, L, "trace", 0);
  lua_concat(L, 4);
  return 1;
}

int YieldArguments(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

// Logs every hook event into the global table Log.
void LogHook(lua_State* L, lua_Debug* ar) {
  lua_getinfo(L, "Sl", ar);
  lua_getglobal(L, "Log");
  lua_pushfstring(L, "%d@%s:%d", ar->event, ar->short_src, ar->currentline);
  lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
  lua_pop(L, 1);
}

int HookOn(lua_State* L) {
  lua_sethook(L, &LogHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT, 1);
  return 0;
}

int HookOff(lua_State* L) {
  lua_sethook(L, nullptr, 0, 0);
  return 0;
}

// The collector's debt set to zero, so that the next allocation makes a step due.
int ZeroDebt(lua_State* L) {
  luaE_setdebt(G(L), 0);
  return 0;
}

// Whether a collector step is due (no step ran since the debt turned positive).
int DebtDue(lua_State* L) {
  lua_pushboolean(L, G(L)->GCdebt > 0);
  return 1;
}

// The wrapper shapes the engine's read-only api tables make, then a transcript helper.
const char kPrelude[] = R"(function wrap(m, o) return function(...) return m(o, ...) end end
function wrapw(m, o)
  return function(_w, ...)
    return m(o, ...)
  end
end
function pack(...)
  local t = {select('#', ...)}
  for i = 1, select('#', ...) do t[#t + 1] = tostring((select(i, ...))) end
  return table.concat(t, ",")
end
Log = {}
-- A stack with room for the calls below, kept while the collector stands still (it would shrink
-- the stack, and when it runs depends on addresses), so that the calls forward.
collectgarbage("stop")
return select('#', table.unpack({}, 1, 100))
)";

struct Case {
  const char* name;
  const char* body;
  bool forwards = true;  // some call of the case runs without dispatch
};

const Case kCases[] = {
    {"results in every adjustment",
     R"(local e = wrap(Echo, "o")
local a, b, c, d = e(7)
local t = {e(1, nil, 3)}
return pack(e()) .. "|" .. pack(e(1, nil, 3)) .. "|" .. pack(e(nil, nil)) .. "|" .. pack((e(5, 6))) .. "|" ..
       pack(a, b, c, d) .. "|" .. #t .. "|" .. pack(e(e(1, 2)))
)"},
    {"a fixed parameter before the dots",
     R"(local w = wrapw(Echo, "o")
return pack(w()) .. "|" .. pack(w("wrapper")) .. "|" .. pack(w("wrapper", 1, nil)) .. "|" .. pack((w(1, 2, 3)))
)"},
    {"error position and traceback",
     R"(local r = wrap(Raise, "o")
local ok, message = pcall(function() local v = r(1, 2) return v end)
local _, traced = xpcall(function() local v = r(1) return v end, debug.traceback)
return pack(ok, message) .. "|" .. traced
)"},
    {"frame info seen from the native function",
     R"(local where = wrap(Where, "o")
local function caller(x)
  local text = where(x)
  return text
end
return caller(1) .. "|" .. wrapw(Where, "o")("w", 1)
)"},
    {"a yield from the native function resumes through the wrapper",
     R"(local y = wrap(YieldArguments, "o")
local co = coroutine.wrap(function(a)
  local r = pack(y(a, 2))
  return "done:" .. r
end)
return pack(co(1)) .. "|" .. pack(co("x", nil, "y"))
)"},
    {"a hook set during the native call sees the wrapper's return",
     R"(local h = wrap(HookOn, "o")
local x = h()
local y = x
HookOff()
return table.concat(Log, ",")
)"},
    {"calls under a hook",
     R"(local e = wrap(Echo, "o")
HookOn()
local r = pack(e(1, 2))
HookOff()
return r .. "|" .. table.concat(Log, ",")
)",
     false},
    {"a script function or a non-function as the target",
     R"(local s = wrap(function(o, ...) return o, select('#', ...) end, "o")
local bad = wrap(42, "o")
return pack(s(1, 2)) .. "|" .. pack(pcall(function() local v = bad(1) return v end))
)",
     false},
    {"arguments that grow the stack",
     R"(local e = wrap(Echo, "o")
local t = {}
for i = 1, 240 do t[i] = i end
local function deep(n)
  if n == 0 then return pack(e(table.unpack(t))) end
  return (deep(n - 1))
end
return deep(150)
)"},
    {"a collector step that the wrapper's frame makes due runs before the native call",
     R"(collectgarbage("restart")
local due = wrap(DebtDue, "o")
local function inner()
  local r = due()
  return r
end
local co = coroutine.wrap(function()
  ZeroDebt()
  local r = inner()
  return r
end)
return tostring(co())
)"},
    {"a loaded binary chunk forwards alike",
     R"(local ok, message = pcall(function() local v = BinaryRaise(3) return v end)
return pack(BinaryEcho(1, 2)) .. "|" .. message .. "|" .. pack(BinaryWhere()))"},
};

class ForwardCallTest : public ScriptVmTest, public ::testing::WithParamInterface<Case> {
 protected:
  struct Outcome {
    std::string text;
    long long allocations;
    size_t forwarded;
  };
  // A fresh state per run, so allocation counts compare.
  Outcome RunCase(bool forward) {
    host.Close();
    host.allocations = 0;
    L = host.Open();
    luaL_openengine(L);
    luaL_requiref(L, "debug", luaopen_debug, 1);
    lua_pop(L, 1);
    const std::pair<const char*, lua_CFunction> natives[] = {{"Echo", &Echo},     {"Raise", &Raise},
                                                             {"Where", &Where},   {"YieldArguments", &YieldArguments},
                                                             {"HookOn", &HookOn}, {"HookOff", &HookOff},
                                                             {"ZeroDebt", &ZeroDebt}, {"DebtDue", &DebtDue}};
    for (const auto& [name, f] : natives) {
      lua_pushcfunction(L, f);
      lua_setglobal(L, name);
    }
    // The forwarding body as a binary chunk: upvalue 1 is the chunk's environment, 2 the target,
    // 3 the object.
    FunctionDesc body = MainFunction({ABC(OP_GETUPVAL, 0, 1, 0), ABC(OP_GETUPVAL, 1, 2, 0), ABC(OP_VARARG, 2, 0, 0),
                                      ABC(OP_TAILCALL, 0, 0, 0), ABC(OP_RETURN, 0, 0, 0), ABC(OP_RETURN, 0, 1, 0)},
                                     {}, 3);
    body.upvalues = {{1, 0}, {1, 1}, {1, 2}};
    body.lines = {7, 7, 7, 7, 7, 8};
    const std::string chunk = ChunkWriter().Write(body);
    const std::pair<const char*, lua_CFunction> targets[] = {
        {"BinaryEcho", &Echo}, {"BinaryRaise", &Raise}, {"BinaryWhere", &Where}};
    for (const auto& [name, f] : targets) {
      if (LoadChunk(L, chunk) != LUA_OK) ADD_FAILURE() << ToString(L, -1);
      lua_pushcfunction(L, f);
      lua_setupvalue(L, -2, 2);
      lua_pushstring(L, "o");
      lua_setupvalue(L, -2, 3);
      lua_setglobal(L, name);
    }
    lua_setforwardcalls(L, forward ? 1 : 0);
    Outcome outcome;
    size_t forwardedBefore = 0;
    for (const char* source : {kPrelude, GetParam().body}) {
      forwardedBefore = lua_forwardedcalls(L);
      if (luaL_loadbuffer(L, source, std::strlen(source), "api") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
        outcome.text = "failed: " + ToString(L, -1);
      else
        outcome.text = ToString(L, -1);
      lua_settop(L, 0);
    }
    outcome.allocations = host.allocations;
    outcome.forwarded = lua_forwardedcalls(L) - forwardedBefore;
    return outcome;
  }
};

TEST_P(ForwardCallTest, SameTranscriptAsDispatchedCalls) {
  const Outcome plain = RunCase(false);
  const Outcome forwarded = RunCase(true);
  EXPECT_EQ(plain.text.rfind("failed", 0), std::string::npos) << plain.text;
  EXPECT_EQ(forwarded.text, plain.text);
  EXPECT_EQ(forwarded.allocations, plain.allocations);
  EXPECT_EQ(plain.forwarded, 0u);
  if (GetParam().forwards) {
    EXPECT_GT(forwarded.forwarded, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ForwardCallTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// The texts the engine's bindings rely on: the wrapper's position opens a native error, and the
// wrapper's frame is in the traceback.
TEST_F(ScriptVmTest, ForwardedErrorsCarryTheWrappersPosition) {
  luaL_openengine(L);
  lua_pushcfunction(L, &Raise);
  lua_setglobal(L, "Raise");
  const std::string source =
      "local function wrap(m, o) return function(...) return m(o, ...) end end\n"
      "local r = wrap(Raise, 'o')\n"
      "local ok, message = pcall(r, 1, nil)\n"
      "return message";
  ASSERT_EQ(luaL_loadbuffer(L, source.data(), source.size(), "api"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(ToString(L, -1), "[string \"api\"]:1: raised with 3");
}

}  // namespace
}  // namespace Kestro::Lua::Test
