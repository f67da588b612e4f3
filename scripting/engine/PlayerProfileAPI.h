// api.playerprofile: script callbacks for profile sign-in and sign-out, achievement awards and
// profile data reads and writes, heard from the player manager's profile events; profile write
// requests and title-specific settings. Callbacks may register and unregister callbacks while
// their list is being called: registrations wait in a pending array until the dispatch ends,
// unregistrations leave a nil entry that the end of the outermost dispatch removes. Script thread
// only.
#pragma once

#include "application/players/PlayerManager.h"
#include "kestro/src/core/containers/fArray.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaAPI.h"

namespace Kestro::LuaScript::API
{
class PlayerProfile : public LuaAPI
{
public:
    // Result filters of achievement callbacks.
    static constexpr int32_t kEveryResult = 255;

    PlayerProfile() : m_listener(this) {}
    // Takes the listener back from the owner's player manager.
    ~PlayerProfile() override;
    // Hands the listener to the owner application's player manager.
    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;

    struct Callback
    {
        int32_t id;
        LuaRef function;
        int32_t filter;  // achievement callbacks only
    };
    enum ListKind : uint32_t
    {
        List_Profile = 0,
        List_Achievement = 1,
        List_ProfileData = 2,
    };
    int32_t Register(ListKind kind, const LuaRef& function, int32_t filter);
    bool Unregister(ListKind kind, int32_t id);
    const fArray<Callback>& List(ListKind kind) const { return m_lists[kind]; }
    ProfileEventListener* Listener() { return &m_listener; }
    PlayerManager* Players() const;

private:
    // Calls every live entry of the list as it was when the dispatch began; `push` pushes the
    // arguments and returns their count.
    template <class PushArguments>
    void Dispatch(ListKind kind, int32_t result, PushArguments&& push);

    class ProfileEvents final : public ProfileEventListener
    {
    public:
        explicit ProfileEvents(PlayerProfile* owner) : m_owner(owner) {}
        void OnSignedIn(uint32_t userIndex) override;
        void OnSignedOut(uint32_t userIndex) override;
        void OnAchievementAwarded(uint32_t userIndex, const fArray<uint32_t>& ids, int32_t result) override;
        void OnProfileReadSucceeded(uint32_t userIndex) override;
        void OnProfileWriteSucceeded(uint32_t userIndex) override;
        void OnProfileReadFailed(uint32_t userIndex) override;
        void OnProfileWriteFailed(uint32_t userIndex) override;

    private:
        void ProfileData(uint32_t userIndex, const char* operation, const char* outcome);
        PlayerProfile* m_owner;
    };

    ProfileEvents m_listener;
    fArray<Callback> m_lists[3];
    fArray<Callback> m_pending[3];
    int32_t m_nextId = 0;
    uint8_t m_dispatching = 0;  // bit per list
    // Dispatches of each list under way: a callback may raise an event of its own list. The list
    // keeps its length until the outermost one ends, so every walk stays inside it.
    uint8_t m_dispatchDepth[3] = {0, 0, 0};
    PlayerManager* m_players = nullptr;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::PlayerProfile, "Kestro::LuaScript::API::PlayerProfile", nullptr);
