// A component manager written in script: one instance of a script module serves the component in
// a world. Every operation of the manager base becomes a call of the instance's function of that
// name, on the main thread, inside the world's script scope. Calls are protected here: a script
// error is reported, the scope and the stack come back, and a waited task still finishes.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "script/host/LuaRef.h"

class LuaStateHolder;
class ResourceContext;
class WorldScriptHost;
class WorldServiceTable;

class LuaComponentManager : public ComponentManagerBase
{
public:
    // The component name is the module name after its last '.'.
    LuaComponentManager(const fStringA& moduleName, LuaStateHolder* holder);
    ~LuaComponentManager() override;

    void Construct(World* world, ScriptContextProvider* provider, Entity::ScriptTableReference* scriptTable) override;
    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void OnWorldActivation(void* a, void* b) override;
    void OnWorldDeactivation(void* a, void* b) override;
    void Shutdown() override;
    bool IsValid() const override;
    bool IsLuaComponent() const override { return true; }
    int64_t GetSpecSize() const override { return 0; }
    using ComponentManagerBase::AddComponentsToEntities;
    using ComponentManagerBase::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent;
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::ScriptFeatureBatch& batch) override;
    bool AddComponentsToEntities(const Entity::ScriptAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Runs the instance's function (instance, time step, real time step) in a main-thread task
    // and returns when it has finished. Nothing happens while the manager is not valid.
    void Run(const fStringA& functionName);

    // scriptTable[name] = instance.
    static void RegisterInstance(const LuaRef& scriptTable, const LuaRef& instance, const fStringA& name);
    static fStringA ComponentNameOf(const fStringA& moduleName);

    const fStringA& ModuleName() const { return m_moduleName; }
    const LuaRef& Instance() const { return m_instance; }

private:
    struct RunTaskData;
    static void RunTask(void* data);

    // Calls instance[name](instance, args pushed by pushArgs) protected; false on a script error
    // (reported, and its text in `error` when given). `check`: 0 calls whatever is there, 1 skips
    // anything but a function, 2 skips nil.
    template <typename PushArgs>
    bool CallInstance(const char* name, int check, PushArgs pushArgs, int results, fStringA* error);

    fStringA m_moduleName;
    LuaStateHolder* m_holder;
    LuaRef m_module;
    LuaRef m_instance;
    LuaRef m_scriptTable;
    WorldScriptHost* m_scriptHost = nullptr;
    const WorldServiceTable* m_world = nullptr;
    ResourceContext* m_resourceContext = nullptr;
};
