// api.player: the application's players as scripts see them (sign-in, the game owner, user
// indices, names, profile queries), the achievement, avatar-asset and rich-presence services by
// name, and sign-in callbacks heard from the player manager. Names become ids through tables built
// from the loaded data resources when the set connects; a table only ever grows. Script thread only.
#pragma once

#include "application/players/PlayerDataRecords.h"
#include "application/players/PlayerManager.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaAPI.h"

#include <cstdint>

class ResourceTypeDesc;

namespace Kestro::LuaScript::API
{
class Player : public LuaAPI
{
public:
    static constexpr uint32_t kNoUserIndex = 254;

    // The records of the four data resource types, read in place (checked when their archive
    // was linked).
    using NamedIdRecord = PlayerData::NamedId;
    using NamedIdListRecord = PlayerData::NamedIdList;
    using ContextRecord = PlayerData::Context;
    using ContextDataRecord = PlayerData::ContextData;
    using PropertyRecord = PlayerData::Property;
    using PropertyDataRecord = PlayerData::PropertyData;

    struct Context
    {
        int32_t id = 0;
        fTreeMap<SymbolHandle, int32_t> values;
    };
    struct Property
    {
        int32_t id = 0;
        int32_t kind = 0;
    };

    Player() : m_events(this) {}
    // Takes the listener back from the player manager.
    ~Player() override;
    // Caches the owner application's player manager and listens to it.
    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Merges the name tables from the owner application's loaded resources.
    void Connect() override;
    // Merges the name tables from the resources of one context (the visit of Connect).
    void LoadNameTables(ResourceContext* context);
    // One resource's records merged into the tables; other types are ignored. The types are
    // compared by identity with the registered ones (or those given, for tests).
    void MergeResource(const ResourceTypeDesc* type, const void* data);
    void SetDataTypes(const ResourceTypeDesc* achievements, const ResourceTypeDesc* avatarAssets,
                      const ResourceTypeDesc* contexts, const ResourceTypeDesc* properties);

    PlayerManager* Players() const { return m_players; }
    // The invalid player when there is a manager, else null.
    ::Player* Invalid() const { return m_players ? m_players->GetInvalid().Get() : nullptr; }
    PlayerListener* Listener() { return &m_events; }

    int32_t RegisterSignInCallback(const LuaRef& function);
    void UnregisterSignInCallback(int32_t id);

    const fTreeMap<SymbolHandle, int32_t>& Achievements() const { return m_achievements; }
    const fTreeMap<SymbolHandle, int32_t>& AvatarAssets() const { return m_avatarAssets; }
    const fTreeMap<SymbolHandle, Context>& Contexts() const { return m_contexts; }
    const fTreeMap<SymbolHandle, Property>& Properties() const { return m_properties; }
    const fTreeMap<SymbolHandle, int32_t>& RichPresenceStrings() const { return m_strings; }

private:
    // Every sign-in callback, in id order, with fn(event, player); each call is protected, so a
    // failing callback is logged and the others still run.
    void Dispatch(const char* event, ::Player* player);

    class Events final : public PlayerListener
    {
    public:
        explicit Events(Player* owner) : m_owner(owner) {}
        void OnPlayerSignedIn(::Player* player) override { m_owner->Dispatch("joined", player); }
        void OnPlayerUserLost(::Player* player) override { m_owner->Dispatch("lostprofile", player); }
        void OnPlayerSignedOut(::Player* player) override { m_owner->Dispatch("leaving", player); }

    private:
        Player* m_owner;
    };

    Events m_events;
    fTreeMap<int32_t, LuaRef> m_signInCallbacks;
    uint32_t m_nextSignInId = 1;
    fTreeMap<SymbolHandle, int32_t> m_achievements;
    fTreeMap<SymbolHandle, int32_t> m_avatarAssets;
    fTreeMap<SymbolHandle, Context> m_contexts;
    fTreeMap<SymbolHandle, Property> m_properties;
    fTreeMap<SymbolHandle, int32_t> m_strings;
    PlayerManager* m_players = nullptr;
    const ResourceTypeDesc* m_types[4] = {};
    bool m_typesGiven = false;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Player, "Kestro::LuaScript::API::Player", nullptr);
