// api.worldserialisation of a world's game script set: world saves to and loads from files, the
// finished save-system load, and Lua functions taking part in every world save as named clients.
// The class owns the Lua clients it made and unregisters from the world's registry only the
// registrations that are its own. Script thread only.
#pragma once

#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaAPI.h"

namespace Serialisation
{
class WorldSaveRequests;
}

namespace Game::LuaScript::API
{
// A pair of Lua functions (and an optional version check) as a world save client. The save
// function runs once per world save: the table of the counting pass is kept and written again by
// the writing pass, so both passes see the same bytes whatever the function returns.
class LuaWorldSerialisationClient final : public Serialisation::WorldSerialisationClient
{
public:
    LuaWorldSerialisationClient(const fStringA& name, LuaRef save, LuaRef load, LuaRef accepts, bool hasAccepts);
    ~LuaWorldSerialisationClient() override;

    void Save(Serialisation::Writer& writer) override;
    bool AcceptsOlderVersion(uint32_t savedVersion) override;
    // The saved table is read whole into a table of its own; the script's load function sees it
    // only in Load.
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Discard() override;

private:
    // The table the save function filled, or a released handle when it failed or left it empty.
    LuaRef RunSave();

    fStringA m_name;
    LuaRef m_save;
    LuaRef m_load;
    LuaRef m_accepts;
    bool m_hasAccepts;
    // The counting pass's table, held for the writing pass of the same save.
    LuaRef m_pending;
    // The table Stage read, until Load hands it to the script or Discard drops it.
    LuaRef m_staged;
    bool m_isStaged = false;
};

// Whether a script may hand the path to the file layer: no ".." component (either separator), no
// host-absolute path, no root name but the user's saves ("\UserSaveGames\..."); a relative path
// names the content's folder and is only read.
bool IsScriptWorldFilePathAllowed(const char* path, bool forWriting);

class WorldSerialisation final : public Kestro::LuaScript::LuaAPI
{
public:
    static constexpr const char* kSavesRoot = "\\UserSaveGames";

    ~WorldSerialisation() override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // A new context first lets go of the clients registered with the old one's registry.
    void Initialise(ScriptContext* context) override;

    Serialisation::WorldSerialisation* Registry() const { return m_registry; }
    Serialisation::WorldSaveRequests* Requests() const { return m_requests; }
    fTreeMap<fStringA, LuaWorldSerialisationClient*>& Clients() { return m_clients; }

    // Unregisters this class's own clients from the registry and destroys them all.
    void ReleaseClients();

private:
    Serialisation::WorldSerialisation* m_registry = nullptr;
    Serialisation::WorldSaveRequests* m_requests = nullptr;
    fTreeMap<fStringA, LuaWorldSerialisationClient*> m_clients;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::WorldSerialisation, "Game::LuaScript::API::WorldSerialisation", nullptr);
