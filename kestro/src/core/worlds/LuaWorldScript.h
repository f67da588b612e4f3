// The world script over the script host's main state: the table its module answers, whose
// functions ("Activate", "Deactivate", the "Unload" coroutine, the loader's "Load") the world
// calls with the table as their first argument; and the world's script host, which makes a world
// and its resource context current for script calls. Every call is protected: a script error is
// logged and ends that call, never the program. Game thread only.
#pragma once

#include "kestro/src/core/worlds/WorldSystems.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"

class LuaStateHolder;

class LuaWorldScript final : public WorldScript
{
public:
    // The module's table, required in the holder's current resource context; null when the
    // module is missing, fails or answers something other than a table (logged).
    static LuaWorldScript* Create(LuaStateHolder* holder, const char* module);
    ~LuaWorldScript() override;
    LuaWorldScript(const LuaWorldScript&) = delete;
    LuaWorldScript& operator=(const LuaWorldScript&) = delete;

    bool HasFunction(const char* name) override;
    void Call(const char* name) override;
    bool ResumeCoroutine(const char* name) override;
    bool GetTable(LuaRef& out) override;

private:
    LuaWorldScript(LuaStateHolder* holder, const char* module, LuaRef&& table);
    // Pushes table[name] (protected, as an __index may raise); false with nothing pushed when it
    // is not a function.
    bool PushFunction(const char* name);

    LuaStateHolder* m_holder;  // one reference
    fStringA m_module;
    LuaRef m_table;
    LuaRef m_coroutine;
};

// Hears the world whose script calls run (its service table; null when none runs) each time it
// changes.
class CurrentWorldListener
{
public:
    virtual void OnCurrentWorldChanged(const WorldServiceTable* world) = 0;

protected:
    ~CurrentWorldListener() = default;
};

class LuaWorldScriptHost final : public WorldScriptHost
{
public:
    // Takes a reference on the holder; its symbol source while no world is current is the one
    // it has now.
    explicit LuaWorldScriptHost(LuaStateHolder* holder);
    ~LuaWorldScriptHost();
    LuaWorldScriptHost(const LuaWorldScriptHost&) = delete;
    LuaWorldScriptHost& operator=(const LuaWorldScriptHost&) = delete;

    LuaStateHolder* ScriptState() override { return m_holder; }
    const WorldServiceTable* GetCurrentWorld() override { return m_world; }
    // A different world is stored and handed to the listeners in the order they were added; the
    // same one changes nothing.
    void SetCurrentWorld(const WorldServiceTable* world) override;
    void AddListener(CurrentWorldListener* listener);
    void RemoveListener(CurrentWorldListener* listener);
    ResourceContext* GetCurrentResourceContext() override { return m_context; }
    // Script modules are found in the current context; none gives back the default source.
    void SetCurrentResourceContext(ResourceContext* context) override;
    void AddRef() override;
    void Release() override;
    WorldScript* CreateWorldScript(const char* module) override;
    int32_t CompletedCollectionCycles() override;
    void CollectionStep() override;
    void FinishCollections() override;

private:
    LuaStateHolder* m_holder;
    ResourceProvider* m_defaultSource;
    const WorldServiceTable* m_world = nullptr;
    ResourceContext* m_context = nullptr;
    fArray<CurrentWorldListener*> m_listeners;
};
