// The reference Lua 5.3 peer of the time, random and undo calls and of a timer frame.
#include "scripting/TimePeer.h"

#include <map>
#include <utility>
#include <vector>

extern "C"
{
#include <lua5.3/lauxlib.h>
#include <lua5.3/lua.h>
#include <lua5.3/lualib.h>
}

#include "scripting/Lua53PeerTables.h"

namespace TimePeer
{
namespace
{
struct PeerTimer
{
    int callback;
    float interval;
    uint32_t id;
};
} // namespace

struct State
{
    lua_State* L;
    int64_t* scaledTotal;
    std::map<uint32_t, uint32_t*> generators;
    std::multimap<float, PeerTimer> timers;
    int loop;
    uint64_t fired = 0;
};

namespace
{
State& Of(lua_State* L)
{
    return *static_cast<State*>(lua_touserdata(L, lua_upvalueindex(1)));
}

__attribute__((noinline)) float TotalSeconds(const State& s)
{
    return float(double(*s.scaledTotal) / 1e9);
}

int GetTotalTime(lua_State* L)
{
    lua_pushnumber(L, TotalSeconds(Of(L)));
    return 1;
}

__attribute__((noinline)) int32_t DrawInt(State& s, uint32_t id, int32_t min, int32_t max)
{
    auto found = s.generators.find(id);
    if (found == s.generators.end() || !found->second)
        return 0;
    uint32_t v = *found->second;
    v ^= v << 13;
    v ^= v >> 17;
    v ^= v << 5;
    *found->second = v;
    const float u = float(v) * (1.0f / 4294967296.0f);
    return int32_t(u * (float(max) - float(min)) + float(min));
}

int Get(lua_State* L)
{
    const uint32_t id = uint32_t(luaL_checkinteger(L, 1));
    const int32_t a = int32_t(luaL_checkinteger(L, 2));
    const int32_t b = int32_t(luaL_checkinteger(L, 3));
    lua_pushinteger(L, DrawInt(Of(L), id, a, b));
    return 1;
}

// No token (or no pending count) reads as complete.
int IsOperationComplete(lua_State* L)
{
    lua_pushboolean(L, lua_isnoneornil(L, 1) || lua_touserdata(L, 1) == nullptr);
    return 1;
}
} // namespace

State* Open(const char* loop, int64_t* scaledTotal)
{
    State* state = new State{luaL_newstate(), scaledTotal, {}, {}, LUA_NOREF};
    lua_State* L = state->L;
    luaL_openlibs(L);
    static const luaL_Reg time[] = {{"GetTotalTime", &GetTotalTime}, {nullptr, nullptr}};
    static const luaL_Reg random[] = {{"Get", &Get}, {nullptr, nullptr}};
    static const luaL_Reg undo[] = {{"IsOperationComplete", &IsOperationComplete}, {nullptr, nullptr}};
    lua_newtable(L);
    Lua53Peer::AddTable(L, "time", time, state);
    Lua53Peer::AddTable(L, "random", random, state);
    Lua53Peer::AddTable(L, "undo", undo, state);
    lua_setglobal(L, "api");
    state->loop = Lua53Peer::LoadLoop(L, loop);
    if (state->loop == LUA_NOREF)
    {
        Close(state);
        return nullptr;
    }
    return state;
}

void Close(State* state)
{
    if (!state)
        return;
    for (auto& entry : state->generators)
        delete entry.second;
    lua_close(state->L);
    delete state;
}

void AddGenerator(State* state, uint32_t id, uint32_t seed)
{
    state->generators[id] = new uint32_t(seed ? seed : 1);
}

bool Run(State* state, double* result)
{
    lua_State* L = state->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->loop);
    const bool ok = lua_pcall(L, 0, 1, 0) == LUA_OK;
    if (ok && result)
        *result = lua_tonumber(L, -1);
    lua_settop(L, 0);
    return ok;
}

void AddTimers(State* state, uint32_t count, float delay, bool ownCallbacks)
{
    lua_State* L = state->L;
    luaL_loadstring(L, "local d = ... return function(now) return true, d end");
    const int factory = lua_gettop(L);
    const float now = TotalSeconds(*state);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (ownCallbacks || i == 0)
        {
            lua_settop(L, factory);
            lua_pushvalue(L, factory);
            lua_pushnumber(L, delay);
            lua_call(L, 1, 1);
        }
        lua_pushvalue(L, -1);
        state->timers.emplace(now + delay, PeerTimer{luaL_ref(L, LUA_REGISTRYINDEX), delay, i});
    }
    lua_settop(L, factory - 1);
}

void ClearTimers(State* state)
{
    for (auto& entry : state->timers)
        luaL_unref(state->L, LUA_REGISTRYINDEX, entry.second.callback);
    state->timers.clear();
}

namespace
{
using TimerNode = std::multimap<float, PeerTimer>::node_type;

// After a timer's call left n results above base: true with its fire time when it re-arms at
// max(now, fire time + returned delay); false when it ended (its reference dropped).
bool Settle(lua_State* L, int base, int n, float now, float due, const PeerTimer& timer, float& fire)
{
    bool rearm = false;
    if (n >= 1 && n <= 3)
    {
        const float delay = n >= 2 ? float(lua_tonumber(L, base + n)) : timer.interval;
        rearm = lua_toboolean(L, base + 1) != 0;
        const float next = due + delay;
        fire = now > next ? now : next;
    }
    lua_settop(L, base);
    if (!rearm)
        luaL_unref(L, LUA_REGISTRYINDEX, timer.callback);
    return rearm;
}

// Calls one due timer in a protected call of its own.
bool CallTimer(lua_State* L, float now, float due, const PeerTimer& timer, float& fire)
{
    const int base = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, timer.callback);
    lua_pushnumber(L, now);
    if (lua_pcall(L, 1, LUA_MULTRET, 0) != LUA_OK)
    {
        luaL_unref(L, LUA_REGISTRYINDEX, timer.callback);
        lua_settop(L, base);
        return false;
    }
    return Settle(L, base, lua_gettop(L) - base, now, due, timer, fire);
}

// The engine pass's shape: the batch's callbacks run inside one protected call, entered again
// after an error with the timer that raised it ended.
struct PeerPass
{
    State* state;
    std::vector<TimerNode>* due;
    float now;
    size_t next;
    bool calling;
};

int RunPeerBatch(lua_State* L)
{
    PeerPass& pass = *static_cast<PeerPass*>(lua_touserdata(L, 1));
    const int base = lua_gettop(L);
    while (pass.next < pass.due->size())
    {
        TimerNode& node = (*pass.due)[pass.next++];
        lua_rawgeti(L, LUA_REGISTRYINDEX, node.mapped().callback);
        lua_pushnumber(L, pass.now);
        pass.calling = true;
        lua_call(L, 1, LUA_MULTRET);
        pass.calling = false;
        float fire = 0.0f;
        if (Settle(L, base, lua_gettop(L) - base, pass.now, node.key(), node.mapped(), fire))
        {
            node.key() = fire;
            pass.state->timers.insert(pass.state->timers.end(), std::move(node));
        }
    }
    return 0;
}
} // namespace

// As the engine's pass: the due timers leave the map first, then each is called protected and
// re-armed after the entries of equal time.
uint32_t FireDue(State* state, FireShape shape)
{
    lua_State* L = state->L;
    const float now = TotalSeconds(*state);
    auto end = state->timers.lower_bound(now);
    uint32_t fired = 0;
    if (shape == FireShape::Copy)
    {
        // The due timers move into one array (as the engine's pass batches them), not a second map.
        std::vector<std::pair<float, PeerTimer>> due(state->timers.begin(), end);
        state->timers.erase(state->timers.begin(), end);
        for (auto& entry : due)
        {
            ++fired;
            float fire = 0.0f;
            if (CallTimer(L, now, entry.first, entry.second, fire))
                state->timers.emplace_hint(state->timers.end(), fire, entry.second);
        }
        state->fired += fired;
        return fired;
    }
    // Each due node is taken out and, when its timer re-arms, linked back under its new time:
    // no node is freed or allocated for a timer that goes on.
    std::vector<TimerNode> due;
    due.reserve(state->timers.size());
    while (state->timers.begin() != end)
        due.push_back(state->timers.extract(state->timers.begin()));
    fired = uint32_t(due.size());
    if (shape == FireShape::Splice)
    {
        for (auto& node : due)
        {
            float fire = 0.0f;
            if (CallTimer(L, now, node.key(), node.mapped(), fire))
            {
                node.key() = fire;
                state->timers.insert(state->timers.end(), std::move(node));
            }
        }
    }
    else
    {
        PeerPass pass{state, &due, now, 0, false};
        while (pass.next < due.size())
        {
            const int base = lua_gettop(L);
            const size_t taken = pass.next;
            lua_pushcfunction(L, &RunPeerBatch);
            lua_pushlightuserdata(L, &pass);
            if (lua_pcall(L, 1, 0, 0) != LUA_OK)
            {
                // An error ends the timer being called, or the one the call could not take.
                if (pass.calling || pass.next == taken)
                    luaL_unref(L, LUA_REGISTRYINDEX, due[pass.calling ? pass.next - 1 : pass.next++].mapped().callback);
                pass.calling = false;
            }
            lua_settop(L, base);
        }
    }
    state->fired += fired;
    return fired;
}

uint64_t TimerCount(State* state)
{
    return state->timers.size();
}

uint64_t FiredTotal(State* state)
{
    return state->fired;
}
} // namespace TimePeer
