// Runs script calls for another world for the length of a scope: the set's objects are
// initialised for that world's services and the main state resolves modules in that world's
// resources; both come back when the scope ends. Game thread only; scopes nest.
#pragma once

class ResourceProvider;
class ScriptAPIs;
class ScriptContext;
class LuaStateHolder;

class WorldContextScope
{
public:
    // `resources` may be null: modules then resolve where they did.
    WorldContextScope(ScriptAPIs* set, ScriptContext* registry, ResourceProvider* resources);
    ~WorldContextScope();
    WorldContextScope(const WorldContextScope&) = delete;
    WorldContextScope& operator=(const WorldContextScope&) = delete;

private:
    ScriptAPIs* m_set;
    ScriptContext* m_previousContext = nullptr;
    LuaStateHolder* m_holder = nullptr;
    ResourceProvider* m_previousSource = nullptr;
};
