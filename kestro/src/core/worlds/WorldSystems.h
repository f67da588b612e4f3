// The services a world holds whose owners live in other subsystems (the render-side scene graph,
// the script host, level of detail, animation visibility), each behind the narrow
// interface the world calls. The base classes are the null back ends a world uses until the owner
// provides its own; every call the world makes is a virtual operation here.
#pragma once

#include "kestro/src/core/world/WorldService.h"

#include <cstdint>

class ComponentManagerSet;
class LuaRef;
class RenderComponentTable;
class SceneGraphBackend;
class SceneRenderPipeline;
class TransformManager;
class LuaStateHolder;
class ResourceContext;
class ResourceProvider;
class World;
class WorldServiceTable;
namespace Messaging
{
class Manager;
}

// The render system service of the creation record: its list of pending render requests.
class WorldRenderSystem : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    // Deletes every pending request of the world's render side.
    virtual void ReleasePendingRequests(World&) {}
    // Gives a world's scene-graph backend its render sub-systems (views) over the renderer.
    virtual void CreateRenderSubSystems(SceneGraphBackend&) {}
    // The scene renderer's frame the world's backend joins when the world activates; null without one.
    virtual SceneRenderPipeline* ScenePipeline() { return nullptr; }
};

// The render-side scene graph and its object table.
class WorldSceneGraph : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    virtual void SetUp(WorldServiceTable&) {}
    // Once the world's managers are set up: its messaging, transforms and scene-graph managers.
    virtual void AttachManagers(Messaging::Manager*, TransformManager*, ComponentManagerSet&) {}
    virtual void Start() {}
    // Render thread: the four render parts and every render listener.
    virtual void SetUpRender(ResourceContext*, WorldRenderSystem*) {}
    virtual void Activate() {}
    virtual void Deactivate() {}
    // The object table's step in the scene graph task.
    virtual void UpdateObjectTable() {}
    virtual uint64_t ObjectCount() const { return 0; }
    virtual void ApplyLifetimeDataAndUpdateMessages() {}
    // The subset-cull frame task: one culling message per transform subset in use.
    virtual void BuildCullingMessages() {}
    // Null in the null back end.
    virtual RenderComponentTable* Table() { return nullptr; }
    virtual SceneGraphBackend* Backend() { return nullptr; }
    virtual void RemoveParticleParameterReceiver(Messaging::Manager&) {}
    // Takes the object table's pending change list out for release, then tears the graph down.
    virtual void ReleaseRenderWorld() {}
};

// The world's script object: an instance of its script module.
class WorldScript
{
public:
    virtual ~WorldScript() = default;
    virtual bool HasFunction(const char* name) = 0;
    // Calls the function with the object as its only argument; errors are reported by the host.
    virtual void Call(const char* name) = 0;
    // Runs the function as a coroutine: starts it when none is running, else resumes it. True
    // while it is suspended (it yielded); an error ends it.
    virtual bool ResumeCoroutine(const char* name) = 0;
    // A new reference to the script's table in out; false (out untouched) for a script without one.
    virtual bool GetTable(LuaRef&) { return false; }
};

// What the world uses of the script host: the current world and resource context of script calls,
// the world script's creation, and the collector's cycle count and steps.
class WorldScriptHost
{
public:
    // The script state world scripts run in; null when the host has none.
    virtual LuaStateHolder* ScriptState() { return nullptr; }
    virtual const WorldServiceTable* GetCurrentWorld() = 0;
    virtual void SetCurrentWorld(const WorldServiceTable* world) = 0;
    virtual ResourceContext* GetCurrentResourceContext() = 0;
    virtual void SetCurrentResourceContext(ResourceContext* context) = 0;
    // The state holder's reference, held while a scope is open.
    virtual void AddRef() {}
    virtual void Release() {}
    // A new script object for the module, loaded and run; null when it cannot be made.
    virtual WorldScript* CreateWorldScript(const char* module) = 0;
    // Completed collection cycles of the script state (the collector adds 1 as each cycle ends).
    virtual int32_t CompletedCollectionCycles() = 0;
    virtual void CollectionStep() = 0;
    // Releases the values of unloaded script modules, then runs two full collections.
    virtual void FinishCollections() = 0;

protected:
    ~WorldScriptHost() = default;
};

// The game's per-world script interfaces.
class WorldScriptInterfaces
{
public:
    virtual ~WorldScriptInterfaces() = default;
    // Publishes the interfaces into the world's script table, in the script host's state.
    virtual void AttachToTable(LuaStateHolder*, const LuaRef&) {}
    virtual void SetServiceTable(WorldServiceTable&) {}
    // The per-world script time: scaled and real steps in nanoseconds.
    virtual void AdvanceTime(int64_t scaledNs, int64_t realNs) {}
    // Before deletion: release (the interfaces leave the script state), then shut down.
    virtual void Release() {}
    virtual void Shutdown() {}
};

// The level-of-detail parameters of the world's "LODManagerParamsDesc" resource.
struct WorldLODParams
{
    uint32_t slotCount;
    uint32_t defaultCount;
};

class WorldLODManager : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    explicit WorldLODManager(const WorldLODParams& params) : m_params(params) {}
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    // Disabling drops the working state.
    virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool Enabled() const { return m_enabled; }
    // The parameters it was made with.
    const WorldLODParams& Params() const { return m_params; }

private:
    WorldLODParams m_params;
    bool m_enabled = false;
};

// The animation side's per-world hide system ("Hide", "Animation").
class AnimationVisibilitySystem : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    void SetActive(bool active) { m_active = active; }
    bool Active() const { return m_active; }

private:
    bool m_active = false;
};
