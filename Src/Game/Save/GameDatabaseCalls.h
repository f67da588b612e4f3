// The four calls the saves make into the main script's "GameDatabase" module: each requires the
// module, reads the function by name, calls it protected for one result and drops its references.
// A failed call (no module, no function, a script error) answers as if nothing came back.
// Main script state only, on the thread that owns it.
#pragma once

#include "script/host/LuaRef.h"

#include <cstdint>

class LuaStateHolder;
class PlayerManager;
class SaveUser;

// The players the saves see: the player manager's in its order, their ready flag, and a player
// as a script value.
class GamePlayers
{
public:
    virtual uint32_t Count() = 0;
    virtual SaveUser* At(uint32_t index) = 0;
    virtual bool IsReady(SaveUser* player) = 0;
    virtual void Push(Kestro::Lua::lua_State* L, SaveUser* player) = 0;
    // Only user 0 has a player: the first ready one.
    SaveUser* FindUserPlayer(uint32_t userIndex);

protected:
    ~GamePlayers() = default;
};

// The players of a player manager, which may come and go (null: no players): the signed-in
// players in sign-in order, ready while valid, reaching scripts as their LuaPlayer values.
class PlayerManagerPlayers final : public GamePlayers
{
public:
    explicit PlayerManagerPlayers(PlayerManager* const* manager) : m_manager(manager) {}
    uint32_t Count() override;
    SaveUser* At(uint32_t index) override;
    bool IsReady(SaveUser* player) override;
    void Push(Kestro::Lua::lua_State* L, SaveUser* player) override;

private:
    PlayerManager* const* m_manager;
};

class GameDatabaseCalls
{
public:
    static constexpr const char* kModule = "GameDatabase";
    GameDatabaseCalls(LuaStateHolder* state, GamePlayers* players) : m_state(state), m_players(players) {}

    // 0 when the call gives no number.
    uint32_t GetPlayerKey(SaveUser* player);
    LuaRef SavePlayerToTable(uint32_t key);
    uint32_t LoadPlayerFromTable(SaveUser* player, const LuaRef& table);
    LuaRef SavePlayerSettingsToTable(uint32_t key);

    LuaStateHolder* State() const { return m_state; }
    // The main script state, once the script manager has started.
    void SetState(LuaStateHolder* state) { m_state = state; }

private:
    // Pushes the module's function; false (nothing pushed) when there is none.
    bool PushFunction(const char* name);
    // Calls the function and n arguments for one result, left on the stack (nil on failure).
    void Call(int n);
    void PushPlayer(SaveUser* player);
    uint32_t PopKey();
    LuaRef TableForKey(const char* name, uint32_t key);

    LuaStateHolder* m_state;
    GamePlayers* m_players;
};
