// api.database: the application's named SQL databases (load, create, bind statements, merge,
// read-only switch) and statement runs, which scripts hold as boxes of counted runs and drive
// through this class's methods. SQL that scripts hand in runs under the registry's write guard:
// it cannot switch a database's query-only setting nor write into a database that refuses
// writes. Script thread only.
#pragma once

#include "data/database/PreparedStatementInstance.h"
#include "script/host/binding/LuaAPI.h"

class NamedDatabaseManager;

namespace Kestro::LuaScript::API
{
class Database : public LuaAPI
{
public:
    // Caches the owner application's registry (null without one).
    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;

    NamedDatabaseManager* Registry() const { return m_registry; }

private:
    NamedDatabaseManager* m_registry = nullptr;
};
} // namespace Kestro::LuaScript::API

namespace DatabaseScript
{
// __gc of a run's box: drops the box's reference.
int CollectRun(Kestro::Lua::lua_State* L);
} // namespace DatabaseScript

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Database, "Kestro::LuaScript::API::Database", nullptr);
KESTRO_LUA_CLASS(Kestro::Database::PreparedStatementInstance, "Kestro::Database::PreparedStatementInstance",
                 &DatabaseScript::CollectRun);
