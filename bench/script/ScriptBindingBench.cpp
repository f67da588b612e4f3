// Binding-layer pairs on the same script machine: the same script loop calls a method bound
// through the engine's entry and readers and one bound with luaL_checkudata / luaL_checknumber;
// engine code finds a class table through RequireType and through luaL_getmetatable.
#include "bench/common/PairedRatio.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/LuaAPI.h"
#include "script/vm/LuaAux.h"

namespace
{
using namespace Kestro::Lua;

struct Target
{
    double sum = 0;
};
} // namespace

KESTRO_LUA_CLASS(Target, "Bench::Target", nullptr);

void LuaScript::ClassInfo<Target>::Register(lua_State* L)
{
    CreateClassTable<Target>(L);
}

namespace
{
constexpr char kPeerClass[] = "Bench::PeerTarget";

// obj:Add(other, a, b): the engine's entry, trailing-nil trim, OptObject and two OptNumber.
int OursAdd(lua_State* L)
{
    LuaScript::CallFrame frame;
    LuaScript::ArgumentContext ctx;
    auto* self = static_cast<Target*>(LuaScript::BeginMethod(L, frame, ctx, "Bench::Target", "Add"));
    Target* other = LuaScript::OptObject<Target>(ctx, 1);
    const float a = LuaScript::OptNumber(ctx, 2, 0.0f);
    const float b = LuaScript::OptNumber(ctx, 3, 0.0f);
    if (other)
        self->sum += a + b;
    return 0;
}

// The same work bound the library's way: the object of slot 1 read as it is, the argument
// type-checked by its registry metatable, the numbers checked.
int PeerAdd(lua_State* L)
{
    auto* self = *static_cast<Target**>(lua_touserdata(L, 1));
    Target* other = *static_cast<Target**>(luaL_checkudata(L, 2, kPeerClass));
    const float a = static_cast<float>(luaL_checknumber(L, 3));
    const float b = static_cast<float>(luaL_checknumber(L, 4));
    if (other)
        self->sum += a + b;
    return 0;
}

const char kLoop[] = "local obj, other = ...\nfor i = 1, 20000 do obj:Add(other, 1.5, 2.5) end";

} // namespace

KESTRO_BENCH_GROUP(ScriptBinding)
{
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x4000000, settings);
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    Target ours, oursOther, peer, peerOther;

    // The loaded-modules table is weak: the reference keeps the class table with its method.
    LuaScript::RequireType<Target>(L);
    lua_pushcfunction(L, &OursAdd);
    lua_setfield(L, -2, "Add");
    LuaRef classTable(LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    luaL_newmetatable(L, kPeerClass);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &PeerAdd);
    lua_setfield(L, -2, "Add");
    lua_pop(L, 1);

    auto box = [&](Target* t, bool engine) {
        if (engine)
            return LuaScript::PushBoxOf<Target>(L, t);
        *static_cast<Target**>(lua_newuserdata(L, sizeof(Target*))) = t;
        luaL_setmetatable(L, kPeerClass);
    };
    luaL_loadstring(L, kLoop);
    LuaRef loop(LuaRef::FromStack(L, -1));
    lua_pop(L, 1);
    auto run = [&](Target* self, Target* other, bool engine) {
        return Bench::Time([&] {
            loop.Push(L);
            box(self, engine);
            box(other, engine);
            lua_call(L, 2, 0);
        });
    };
    if (Bench::Pair("method on a box (entry, nil trim, OptObject, two OptNumber) vs luaL_checkudata/luaL_checknumber",
                    1.1, [&] { return run(&ours, &oursOther, true); }, [&] { return run(&peer, &peerOther, false); }))
        Bench::Check(ours.sum == peer.sum && ours.sum > 0, "both methods added the same sums");

    int found = 0, peerFound = 0;
    auto requireOurs = [&] {
        return Bench::Time([&] {
            for (int i = 0; i < 100000; ++i)
            {
                LuaScript::RequireType<Target>(L);
                found += lua_istable(L, -1);
                lua_pop(L, 1);
            }
        });
    };
    auto requirePeer = [&] {
        return Bench::Time([&] {
            for (int i = 0; i < 100000; ++i)
            {
                luaL_getmetatable(L, kPeerClass);
                peerFound += lua_istable(L, -1);
                lua_pop(L, 1);
            }
        });
    };
    if (Bench::Pair("RequireType of a loaded class vs luaL_getmetatable", 1.0, requireOurs, requirePeer))
        Bench::Check(found == peerFound && found > 0, "both lookups found the class table every time");
    loop.Release();
    classTable.Release();
    Kestro::LuaManager::Shutdown();
}
