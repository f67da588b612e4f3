// Calls into "GameDatabase".
#include "Src/Game/Save/GameDatabaseCalls.h"

#include "Src/Game/GameLog.h"
#include "application/players/LuaPlayer.h"
#include "application/players/PlayerManager.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;

// Carries the saves' requests into the Lua module and brings back a key or a table. Each request
// pushes the function, then its arguments, runs Call with exactly that argument count and takes
// the single result off again, so the Lua stack ends at the height it started. Nothing may be
// pushed once PushFunction has answered false. The player classes pick the save users and turn
// them into script values.
SaveUser* GamePlayers::FindUserPlayer(uint32_t userIndex)
{
    if (userIndex != 0)
        return nullptr;
    for (uint32_t i = 0; i < Count(); ++i)
        if (SaveUser* player = At(i); player && IsReady(player))
            return player;
    return nullptr;
}

uint32_t PlayerManagerPlayers::Count()
{
    // The manager is looked up through the outer pointer on every call, so one that appears or
    // goes away later is noticed.
    return *m_manager ? (*m_manager)->GetCount() : 0;
}

SaveUser* PlayerManagerPlayers::At(uint32_t index)
{
    // Count() is 0 without a manager, so the bounds check also protects the dereference.
    return index < Count() ? (*m_manager)->GetAllPlayers()[index] : nullptr;
}

bool PlayerManagerPlayers::IsReady(SaveUser* player)
{
    return player && static_cast<Player*>(player)->IsValid();
}

void PlayerManagerPlayers::Push(lua_State* L, SaveUser* player)
{
    LuaPlayer::Push(L, static_cast<Player*>(player));
}

bool GameDatabaseCalls::PushFunction(const char* name)
{
    if (!m_state)
        return false;
    lua_State* L = m_state->State();
    LuaRef module = LuaScript::TryRequire(m_state, kModule);
    if (module.IsNil())
        return false;
    module.Push(L);
    const int type = lua_getfield(L, -1, name);
    // The stack holds the module and then the field; taking out the lower one leaves the field
    // alone on top.
    lua_remove(L, -2);
    if (type != LUA_TFUNCTION)
    {
        // A missing field arrives as nil and still occupies a slot, which has to go before
        // answering false.
        lua_pop(L, 1);
        return false;
    }
    return true;
}

void GameDatabaseCalls::Call(int n)
{
    lua_State* L = m_state->State();
    // lua_pcall consumes the function and its arguments either way and leaves one value. On
    // failure that is the error, swapped for nil below so that callers can pop one value without
    // checking.
    if (lua_pcall(L, n, 1, 0) != LUA_OK)
    {
        fLogError(g_logGame, "Game", "%s: %s", kModule, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error");
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

void GameDatabaseCalls::PushPlayer(SaveUser* player)
{
    lua_State* L = m_state->State();
    if (m_players)
        m_players->Push(L, player);
    else
        lua_pushnil(L);
}

// The call's one result as a key: a number, or 0 for anything else. Numbers outside the 64-bit
// integers (NaN, infinities, huge values) have no integer conversion and are no key either;
// the others keep their low 32 bits.
uint32_t GameDatabaseCalls::PopKey()
{
    lua_State* L = m_state->State();
    int isNumber = 0;
    const lua_Number n = lua_tonumberx(L, -1, &isNumber);
    lua_pop(L, 1);
    constexpr lua_Number kLimit = 9223372036854775808.0;  // 2^63
    // Written as a negation so that NaN, which fails both comparisons, is rejected too. 4294967301
    // passes and is cut to 5.
    if (!isNumber || !(n >= -kLimit && n < kLimit))
        return 0;
    return uint32_t(int64_t(n));
}

uint32_t GameDatabaseCalls::GetPlayerKey(SaveUser* player)
{
    if (!PushFunction("GetPlayerKey"))
        return 0;
    PushPlayer(player);
    Call(1);
    return PopKey();
}

// A call of the module's function `name` with a player key, answering the table it returns.
LuaRef GameDatabaseCalls::TableForKey(const char* name, uint32_t key)
{
    LuaRef out;
    if (!PushFunction(name))
        return out;
    lua_State* L = m_state->State();
    lua_pushinteger(L, lua_Integer(key));
    Call(1);
    LuaRef::Pop(out, L);
    return out;
}

LuaRef GameDatabaseCalls::SavePlayerToTable(uint32_t key)
{
    return TableForKey("SavePlayerToTable", key);
}

uint32_t GameDatabaseCalls::LoadPlayerFromTable(SaveUser* player, const LuaRef& table)
{
    if (!PushFunction("LoadPlayerFromTable"))
        return 0;
    lua_State* L = m_state->State();
    PushPlayer(player);
    // An empty reference becomes nil, so the script still receives two arguments, matching
    // Call(2).
    if (table.Impl())
        table.Push(L);
    else
        lua_pushnil(L);
    Call(2);
    return PopKey();
}

LuaRef GameDatabaseCalls::SavePlayerSettingsToTable(uint32_t key)
{
    return TableForKey("SavePlayerSettingsToTable", key);
}
