// The "MultipartHelper" script object.
#include "Src/Game/Guests/MultipartHelperScript.h"

#include "kestro/src/core/world/WorldLog.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"

#include <cmath>

using Kestro::Lua::lua_State;

namespace Game::Guests
{
namespace
{
// Holds a script module and its instance and calls the instance's methods in protected mode, under
// the scope taken from the world at creation. Create must succeed before a call can run;
// CallMethod checks that through IsValid, and GenerateRandomSeed goes through CallMethod. The seed
// conversion keeps an integer's bits and truncates other numbers: -1.5 becomes -1 and so 2^64 - 1,
// while 2^64 itself gives 0.
uint64_t MultipartSeedValue(lua_State* L, int index)
{
    using namespace Kestro::Lua;
    if (lua_isinteger(L, index))
        return uint64_t(lua_tointegerx(L, index, nullptr));
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, index, &isNumber);
    // Only values a 64-bit integer can hold convert; NaN and the infinities fail both tests.
    constexpr lua_Number kSignedLimit = 9223372036854775808.0;  // 2^63
    if (!isNumber || !(n >= -kSignedLimit && n < 2.0 * kSignedLimit))
        return 0;
    const lua_Number t = std::trunc(n);
    return t < 0 ? uint64_t(int64_t(t)) : uint64_t(t);
}
} // namespace

MultipartHelperScript::~MultipartHelperScript() { Release(); }

void MultipartHelperScript::Release()
{
    // Both references are dropped while the state is still held; its own count goes last.
    m_instance.Release();
    m_module.Release();
    if (m_state)
        m_state->Release();
    m_state = nullptr;
}

bool MultipartHelperScript::IsValid() const
{
    return m_state && m_instance.Impl() && !m_instance.IsNil();
}

bool MultipartHelperScript::Create(LuaStateHolder* state, World* world)
{
    Release();
    if (!state)
        return false;
    m_state = state;
    m_state->AddRef();
    if (world)
    {
        m_host = world->CreateParams().scriptHost;
        m_world = &world->GetServiceTable();
        m_resources = world->GetResourceContext();
    }
    WorldScriptScope scope(m_host, m_world, m_resources);
    LuaStateHolder* holder = m_state;
    LuaRef& module = m_module;
    LuaRef& instance = m_instance;
    auto load = [&](lua_State*) { LuaScript::RequireInstance(holder, kModuleName, module, instance); };
    fStringA message;
    if (!LuaScript::RunProtected(m_state->State(), load, message))
        fLogWorldError("%s: cannot create the script object: %s", kModuleName, message.CStr());
    else if (module.IsNil())
        fLogWorldError("%s: the script module is missing", kModuleName);
    // Catches every way to end without an instance, including a "new" that answered nil, which
    // logs nothing here. Release then drops whatever a partial load left behind.
    if (!IsValid())
    {
        Release();
        return false;
    }
    return true;
}

bool MultipartHelperScript::CallMethod(const char* method,
                                       const std::function<int(lua_State*)>& pushArguments, int results,
                                       const std::function<void(lua_State*)>& readResults)
{
    if (!IsValid())
        return false;
    WorldScriptScope scope(m_host, m_world, m_resources);
    const LuaRef& instance = m_instance;
    bool found = false;
    auto call = [&](lua_State* S) {
        using namespace Kestro::Lua;
        // With the instance at -1, the lookup puts the function on top and the instance at -2.
        // Copying -2 makes it self, hence n + 1 arguments: one pushed argument means a call with
        // two.
        instance.Push(S);
        if (lua_getfield(S, -1, method) != LUA_TFUNCTION)
            return;
        found = true;
        lua_pushvalue(S, -2);
        const int n = pushArguments ? pushArguments(S) : 0;
        lua_call(S, n + 1, results);
        // Runs inside the protected call, so an error raised while reading is also logged and
        // answers false.
        if (readResults)
            readResults(S);
    };
    fStringA message;
    if (!LuaScript::RunProtected(m_state->State(), call, message))
    {
        fLogWorldError("%s: %s: %s", kModuleName, method, message.CStr());
        return false;
    }
    return found;
}

uint64_t MultipartHelperScript::GenerateRandomSeed(const char* bodyCode)
{
    // Stays 0 when the call fails, so a caller can't tell a failure from a script that answered 0.
    uint64_t seed = 0;
    CallMethod(
        "GenerateRandomSeed",
        [bodyCode](lua_State* S) {
            // A null pointer would be pushed as nil; the script gets an empty string instead.
            Kestro::Lua::lua_pushstring(S, bodyCode ? bodyCode : "");
            return 1;
        },
        1, [&seed](lua_State* S) { seed = MultipartSeedValue(S, -1); });
    return seed;
}
} // namespace Game::Guests
