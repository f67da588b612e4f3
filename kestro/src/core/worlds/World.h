// A loaded game world: the owner of a complete set of component managers, of its per-world
// services (messages, triggers, entities, prefabs, saves, scene graph, level of detail, animation
// visibility), of its script object and of its frame task graph. The world manager drives it
// through its states; the game derives its own world and overrides the hooks. The service table is
// filled before any frame task runs and is read-only afterwards.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/streaming/AssetPackageWorld.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/world/WorldService.h"
#include "kestro/src/core/worlds/WorldDescription.h"
#include "kestro/src/core/worlds/WorldServiceTable.h"
#include "kestro/src/core/worlds/WorldSteps.h"
#include "kestro/src/core/worlds/WorldSystems.h"
#include "script/host/LuaRef.h"
#include "simulation/SimulationWorld.h"

#include <atomic>
#include <cstdint>

struct ComponentRegistries;
class MessageTypeRegistry;
struct DeactivationHold;
struct FrameGates;
class BoneSkeletonSource;
class ComponentManagerBase;
class ComponentManagerSet;
class WorldVoxelTerrainTasks;
class WorldVoxelTerrainOcclusionTasks;
class ResourceTypeDesc;
class EntityNameComponentManager;
class PauseManager;
class ResourceContext;
struct WorldLoadDescription;
namespace Resource
{
class ArchiveSource;
class OverlayStack;
}  // namespace Resource
class ResourceProvider;
namespace Entity
{
class EntityManagerImpl;
}
namespace Messaging
{
class Manager;
namespace Triggers
{
class Manager;
}
} // namespace Messaging
namespace Prefabs
{
class PrefabManager;
}
namespace Serialisation
{
class EntityManagerIDSource;
class SaveOwner;
class WorldSaveRequests;
class WorldSerialisation;
} // namespace Serialisation
class UndoManager;
namespace Kestro::Shell
{
struct ShellServices;
}

// The world's script data table as a service: a table made at set-up in the state world scripts
// run in, kept until the world is destroyed, where scripts keep what belongs to the world rather
// than to one of its scripts. The table is a nil reference without a script host state.
class WorldScriptDataInterface final : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    const LuaRef& GetScriptData() const { return data; }

private:
    friend class World;
    LuaRef data;
};

// An interface the application gives a world, with its id from the interface id counter.
struct WorldInterfaceEntry
{
    uint32_t typeId = 0;
    void* object = nullptr;
};

// What the application hands every world, as services of the world: its code finds the parent
// resource context and the shared component registries through the service table like the rest.
// Either may hold null; the holder is registered regardless.
class WorldParentResourceContext final : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    ResourceContext* context = nullptr;
};

class WorldComponentRegistries final : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    ComponentRegistries* registries = nullptr;
};

// What the application gives each world. The world registers the services as its own and passes
// the rest through to its managers.
struct WorldCreateParams
{
    fStringA name;
    WorldService* game = nullptr;
    WorldRenderSystem* renderSystem = nullptr;
    WorldService* movie = nullptr;
    ResourceContext* parentResourceContext = nullptr;
    WorldService* animationSettingsSource = nullptr;
    void* userInterface = nullptr;
    PauseManager* pause = nullptr;
    WorldScriptHost* scriptHost = nullptr;
    const Kestro::Shell::ShellServices* console = nullptr;
    fStringA text;
    std::atomic<uint64_t>* entityIds = nullptr;
    ComponentRegistries* registries = nullptr;
    // The message types the world's messaging numbers; null for the program's registry.
    const MessageTypeRegistry* messageTypes = nullptr;
    // Where the prefab manager resolves prefabs and specifications by name.
    ResourceProvider* resources = nullptr;
    // The archives the world's overlay stack mounts; without it the world mounts none.
    Resource::ArchiveSource* archiveSource = nullptr;
    // The world's decoded "WorldDesc" data; null when the world has none (its load then fails).
    const WorldLoadDescription* loadDescription = nullptr;
    // The game as the world's saves see it; null where no save needs it.
    Serialisation::SaveOwner* saveOwner = nullptr;
    // Further application services, registered in this order after the world's own.
    fArray<WorldService*> services;
    // Interfaces registered under their interface type ids, in this order.
    fArray<WorldInterfaceEntry> interfaces;
};


// The parts of the world's "WorldDesc" data that the world and its loader read.
struct WorldLoadDescription
{
    static constexpr uint32_t kWaitForPresentation = 1;
    uint32_t flags = 0;
    const char* const* archives = nullptr;
    uint32_t archiveCount = 0;
    const char* const* assetPackages = nullptr;
    uint32_t assetPackageCount = 0;
    const WorldConditionalArchives* conditionalArchives = nullptr;
    uint32_t conditionalArchiveCount = 0;
    // Prefab names of the entities created before and after the world script's Load.
    const char* const* entitiesA = nullptr;
    uint32_t entityCountA = 0;
    const char* const* entitiesB = nullptr;
    uint32_t entityCountB = 0;
    const char* scriptModule = nullptr;
    // The "LODManagerParamsDesc" data; when null, SetUp resolves lodParamsName in the world's
    // context (a missing resource leaves the world without a level-of-detail manager).
    const WorldLODParams* lodParams = nullptr;
    const char* lodParamsName = nullptr;
    // The gameplay-data resources the World script class lists.
    const WorldDescGameplayDataRecord* gameplayData = nullptr;
    uint32_t gameplayDataCount = 0;
    uint64_t field152 = 0;
};

// The active graph's counters: W0-W30 start at 1, W31-W38 at 0; W32-W38 belong to the game.
struct WorldFrameCounters
{
    static constexpr uint32_t kCount = 39;
    TaskCounter w[kCount];
    FrameGates* frame = nullptr;

    WorldFrameCounters()
    {
        for (uint32_t i = 0; i <= 30; ++i)
            w[i].value.store(1, std::memory_order_relaxed);
    }
};

// While it exists, script calls see this world as the current one and its resource context.
class WorldScriptScope
{
public:
    WorldScriptScope(WorldScriptHost* host, const WorldServiceTable* world, ResourceContext* context);
    ~WorldScriptScope();
    WorldScriptScope(const WorldScriptScope&) = delete;
    WorldScriptScope& operator=(const WorldScriptScope&) = delete;

private:
    WorldScriptHost* m_host;
    const WorldServiceTable* m_previousWorld = nullptr;
    ResourceContext* m_previousContext = nullptr;
};

class World : public WorldService, public SimulationWorld, public Resource::AssetPackageWorld
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr uint32_t kEngineManagerCount = 73;

    World();
    explicit World(const WorldCreateParams& params);
    ~World() override;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    ResourceContext* GetResourceContext() override { return m_resourceContext; }

    // States and transitions.
    void FinishLoad();
    void AbortLoad();
    virtual void Activate();
    virtual void CompleteActivation();
    virtual void RequestDeactivation(bool flag);
    // False while the hold is held, and until the event-0 message has reached every receiver.
    virtual bool TryDeactivate();
    void Deactivate();
    virtual void CompleteDeactivation();
    virtual void BeginUnload(WorldStepQueue& queue);

    // The frame.
    virtual void AddFrameDependencies(FrameGates& frame);
    virtual void RunFrame(FrameGates& frame);
    virtual void SetFrameTime(float step, int64_t stepNs);

    // Game hooks; the base does nothing, except that a world without a game layer lowers the two
    // engine counters the game's tasks would (W14, W22), or its active frame never ends.
    virtual void AddGameTaskDependencies(WorldFrameCounters&) {}
    virtual void RunGameFrameTasks_WhileActive(WorldFrameCounters& counters);
    virtual void RunGameFrameTasks_WhileInactive(FrameGates&) {}
    virtual void RunGameFrameTasks_WhileUnloading(FrameGates&) {}
    virtual void RunFrameTasks_DebugRender() {}
    virtual void OnSystemsSetUp(ComponentManagerSet&) {}
    virtual void RunGameComponentActivationTasks() {}
    // True when the world's script must not set the world up at its activation (the game's
    // content was refused: what the script would build on is missing, and the refusal's line
    // must stay the run's last word).
    virtual bool WithholdsScriptActivation() const { return false; }
    virtual WorldScriptInterfaces* CreateScriptInterfaces() { return nullptr; }

    // Set-up, in the loader's order.
    virtual void CreateServices();
    virtual void CreateOverlayStack(uint32_t count);
    // The context the world's overlays lie over: {base; the asset package list's context, one
    // slot per package of the world's list}. A world with packages but no overlay stack resolves
    // through it directly. Made once; the world holds both contexts until it goes.
    ResourceContext* CreateLoadContext(ResourceContext* base);
    // Releases the load and package contexts and the asset packages (the unload's content step,
    // or the destructor of a world that never unloaded).
    void ReleaseLoadContexts();
    ResourceContext* LoadContext() const { return m_loadContext; }
    ResourceContext* AssetPackageContext() const { return m_packageContext; }
    // False when the managers' features form a cycle (logged).
    bool SetUp(const WorldLoadDescription* description);
    virtual void SetUpRender(const WorldLoadDescription* description);
    virtual void RegisterServices(WorldServiceTable& table);
    virtual void CreateComponentManagers(ComponentManagerSet& set);
    // An engine manager that the game supplies under the engine's name and id (the voxel terrain's
    // managers); null keeps the engine's stand-in. The terrain manager also hands back its frame
    // operations.
    struct SuppliedManager
    {
        ComponentManagerBase* manager = nullptr;
        WorldVoxelTerrainTasks* terrainTasks = nullptr;
        WorldVoxelTerrainOcclusionTasks* occlusionTasks = nullptr;
    };
    virtual SuppliedManager CreateSuppliedEngineManager(const char* name) { return {}; }
    // The world's load description: the creation record's when given, else the world's
    // "WorldDesc" resource in the parent context, decoded; null when missing or damaged.
    virtual const WorldLoadDescription* GetLoadDescription();

    // The twelve unload steps, in the unload sequence's order.
    virtual bool UnloadRunScript(QueuedStep& step);
    virtual bool UnloadReleaseScript(QueuedStep& step);
    virtual bool UnloadWaitFrame(QueuedStep& step);
    virtual bool UnloadGameStep(QueuedStep&) { return true; }
    virtual bool UnloadReleaseRenderRequests(QueuedStep& step);
    virtual bool UnloadStopManagers(QueuedStep& step);
    virtual bool UnloadFreeManagerData(QueuedStep& step);
    virtual bool UnloadShutDownManagers(QueuedStep& step);
    virtual bool UnloadWaitForScriptCollection(QueuedStep& step);
    virtual bool UnloadReleaseRenderWorld(QueuedStep& step);
    virtual bool UnloadReleaseContent(QueuedStep& step);
    virtual bool UnloadFinish(QueuedStep& step);

    // What the world manager drives. The load is the world's loader's: its main states step here,
    // its render-side states in RenderLoadStep.
    virtual Messaging::Manager* GetMessageManager() { return m_messages; }
    virtual void NotifyPause(int32_t) {}
    virtual const fStringA& Name() const { return m_params.name; }
    virtual uint32_t State() const { return m_state.load(std::memory_order_acquire); }
    virtual void AdvanceLoad(WorldLoader& loader);
    virtual void RenderLoadStep();
    virtual void BeginActivation() { Activate(); }
    virtual void CompleteActivation(bool) { CompleteActivation(); }
    virtual void OnMadeActive() {}
    virtual void BeginDeactivation(bool flag) { RequestDeactivation(flag); }
    virtual bool DeactivationStep() { return TryDeactivate(); }
    virtual void EndDeactivation() { CompleteDeactivation(); }
    virtual void BeginUnload(WorldUnloadJob& job) { BeginUnload(job.steps); }
    virtual void Update(float step, int64_t stepNs) { SetFrameTime(step, stepNs); }
    virtual void AddFrameGateUsers(FrameGates& gates);
    virtual void RunFrame(float step);

    // SimulationWorld: what the simulation's managers need of their world. Trees, layers and
    // probes belong to systems not built yet: none by default.
    TransformManager* GetTransformManager() override { return m_transforms; }
    Messaging::Manager* GetMessaging() override { return m_messages; }
    ComponentManagerBase* FindComponentManager(const char* name) override;
    // Names and paths are answered by the "EntityName" component manager.
    EntityID FindEntityByPath(EntityID from, const char* path) override;
    // The physics description of the loaded "ModelPhysics" resource of that name in the entity's asset
    // package (its provider's, else the world's default package, else the world's own context);
    // null when the model is not loaded or has none. Valid while the package keeps it loaded.
    const fPhysics::PhysicsDescription* FindModelPhysics(EntityID entity, const char* resourceName) override;
    // The loaded data of the named resource of that type, looked up as models are; null when it is
    // not loaded. Valid while the package keeps it loaded.
    const void* FindEntityResourceData(EntityID entity, const ResourceTypeDesc* type, const char* resourceName);
    // The trunks of the entity's tree instance in kit units and its specification's scale.
    bool GetTreeCollisionObjects(EntityID tree, const TreeCollisionObject** objects, uint64_t* count,
                                 float* scale) override;
    EntityID QueueCreateEntity(const char* prefab, EntityID parent, const fTransformQ& local) override;
    uint32_t CollisionLayerMask(const char* const*, uint64_t) override { return 0; }
    fPhysics::ProbeRunner* GetProbeRunner() override { return nullptr; }
    BakedAnimationPlayer* GetBakedAnimations() override { return nullptr; }
    // AssetPackageWorld: what the asset package components need of their world.
    Resource::ContentPackManager* GetContentPackManager() override;
    Entity::EntityManagerImpl* GetEntityManager() override { return m_entityManager; }
    // The entity's name; an entity without one is named by its id.
    fStringA GetEntityName(EntityID entity) override;
    // The names of the entity's transform ancestors and its own, '/' between.
    fStringA GetEntityPath(EntityID entity);
    EntityNameComponentManager* GetEntityNames() const { return m_entityNames; }

    // The bone pose reads of the animation side; null until it is built.
    virtual BoneSkeletonSource* GetSkeletonSource() { return nullptr; }
    // The game world's undo service, owned by the world from then on; engine worlds have none.
    virtual UndoManager* CreateUndoManager() { return nullptr; }
    // The world's scene-graph service (render component table and backend).
    virtual WorldSceneGraph* CreateSceneGraph();

    // Accessors.
    const WorldCreateParams& CreateParams() const { return m_params; }
    WorldServiceTable& GetServiceTable() { return m_serviceTable; }
    ComponentManagerSet* GetComponentManagers() const { return m_managers; }
    Entity::EntityManagerImpl* GetEntityManager() const { return m_entityManager; }
    Prefabs::PrefabManager* GetPrefabManager() const { return m_prefabs; }
    Messaging::Triggers::Manager* GetTriggers() const { return m_triggers; }
    WorldSceneGraph* GetSceneGraph() const { return m_sceneGraph; }
    WorldLODManager* GetLODManager() const { return m_lod; }
    AnimationVisibilitySystem* GetAnimationVisibility() const { return m_visibility; }
    Serialisation::WorldSerialisation* GetSerialisation() const { return m_serialisation; }
    Serialisation::WorldSaveRequests* GetSaveRequests() const { return m_saveRequests; }
    UndoManager* GetUndoManager() const { return m_undo; }
    WorldScript* GetWorldScript() const { return m_script; }
    // The description named a script module that could not be made into the world's script.
    bool WorldScriptFailed() const { return m_scriptFailed; }
    // The world's script table: its per-world script interfaces under their names, and its
    // script-implemented component managers under their component names. Made by the set-up in
    // the script host's state; null without a script host state, and after the unload's
    // manager shutdown.
    const LuaRef* GetAPITable() const { return m_apiTable; }
    // The world's script data table (also its WorldScriptDataInterface service); null before the
    // services exist, a nil reference without a script host state.
    const LuaRef* GetScriptData() const { return m_scriptDataInterface ? &m_scriptDataInterface->GetScriptData() : nullptr; }
    bool IsUnloading() const { return State() == kWorldUnloading; }
    bool FrameTasksEnabled() const { return m_frameTasksEnabled; }
    float WorldTimeScale() const { return m_timeScale; }
    float WorldTimeScaleWithoutDebug() const { return m_timeScaleNoDebug; }
    float TimeStep() const { return m_timeStep; }
    int64_t TimeStepNs() const { return m_timeStepNs; }
    // The world's scaled frame steps summed since it was made, in seconds.
    double ScaledTimeSeconds() const { return double(m_scaledTimeNs) / 1e9; }
    const fTreeMap<uint32_t, float>& LevelScales() const { return m_levelScales; }
    const fTreeMap<int32_t, float>& ScaleOverrides() const { return m_scaleOverrides; }
    // The 64-bit field of the load description the world keeps.
    uint64_t LoadDescriptionField() const { return m_loadDescription.field152; }
    fArray<WorldAssetPackage*>& AssetPackages() { return m_assetPackages; }
    fArray<uint32_t>& OverlayIdList() { return m_overlayIds; }
    // Null until CreateOverlayStack made one (it needs an archive source and a count).
    Resource::OverlayStack* OverlayStack() const { return m_overlayStack; }
    void SetLoader(WorldLoader* loader) { m_loader = loader; }
    const DeactivationHold* PendingDeactivation() const { return m_hold; }

protected:
    friend struct WorldFrameGraph;
    void ScaledTimes(float step, int64_t stepNs, float& scaled, int64_t& scaledNs) const;
    void PostEvent(uint32_t event, DeactivationHold* hold);
    void CallScript(const char* function);
    void SetState(uint32_t state) { m_state = state; }

private:
    void Construct();
    // The pause manager's scales of the level "World": all channels, and all but "Debug".
    void ReadWorldTimeScales();
    void RunActiveFrameTasks(FrameGates& frame);
    void RunInactiveFrameTasks(FrameGates& frame, bool unloading);
    void RunComponentLoadTasks();
    void RunMainTask(const char* name, void (*body)(void*), void* data);
    void CacheFrameManagers();
    void DeliverType(uint32_t code);

    WorldCreateParams m_params;
    WorldLoadDescription m_loadDescription;
    // The decoded "WorldDesc" resource; points into the resource's data.
    WorldLoadDescription m_resourceDescription;
    bool m_haveResourceDescription = false;
    // Filled by the loader; each package holds one reference, released with the world.
    fArray<WorldAssetPackage*> m_assetPackages;
    fArray<uint32_t> m_overlayIds;
    Resource::OverlayStack* m_overlayStack = nullptr;
    // One reference each, released after the overlay stack.
    ResourceContext* m_loadContext = nullptr;
    ResourceContext* m_packageContext = nullptr;
    // The loader that drives this world's load; null once the load is done.
    WorldLoader* m_loader = nullptr;
    WorldScript* m_script = nullptr;
    bool m_scriptFailed = false;
    int32_t m_scriptCollectionMark = -1;
    WorldServiceTable m_serviceTable;
    WorldParentResourceContext m_parentContextService;
    WorldComponentRegistries m_registriesService;
    ResourceContext* m_resourceContext = nullptr;
    Messaging::Manager* m_messages = nullptr;
    Messaging::Triggers::Manager* m_triggers = nullptr;
    AnimationVisibilitySystem* m_visibility = nullptr;
    Entity::EntityManagerImpl* m_entityManager = nullptr;
    WorldService* m_entityService = nullptr;
    Prefabs::PrefabManager* m_prefabs = nullptr;
    WorldLODManager* m_lod = nullptr;
    Serialisation::EntityManagerIDSource* m_saveEntityIds = nullptr;
    Serialisation::WorldSerialisation* m_serialisation = nullptr;
    Serialisation::WorldSaveRequests* m_saveRequests = nullptr;
    UndoManager* m_undo = nullptr;
    float m_timeScale = 1.0f;
    float m_timeScaleNoDebug = 1.0f;
    fTreeMap<uint32_t, float> m_levelScales;
    fTreeMap<int32_t, float> m_scaleOverrides;
    float m_timeStep = 0.0f;
    int64_t m_scaledTimeNs = 0;
    int64_t m_timeStepNs = 0;
    // Written by the main side and by the render set-up (activation and deactivation complete
    // there) while the world's frame task may be reading it.
    std::atomic<uint32_t> m_state{kWorldLoading};
    DeactivationHold* m_hold = nullptr;
    ComponentManagerSet* m_managers = nullptr;
    WorldSceneGraph* m_sceneGraph = nullptr;
    bool m_frameTasksEnabled = false;
    WorldScriptInterfaces* m_scriptInterfaces = nullptr;
    LuaRef* m_apiTable = nullptr;
    // Releases the script table (its interfaces have left it first).
    void ReleaseAPITable();
    bool m_servicesCreated = false;
    bool m_scriptRunning = false;

    // Managers the frame graph steps, found once after set-up.
    TransformManager* m_transforms = nullptr;
    EntityNameComponentManager* m_entityNames = nullptr;
    struct FrameManagers;
    FrameManagers* m_frameManagers = nullptr;
    FrameGates* m_frameGates = nullptr;

    // The inner interfaces the world publishes as services of their own.
    struct InfoInterface;
    struct ScriptTableInterface;
    // What the prefab manager builds entities in: the world's content, made the script state's
    // module source while prefab modules are required.
    struct PrefabContentOverlay;
    PrefabContentOverlay* m_prefabOverlay = nullptr;
    WorldScriptDataInterface* m_scriptDataInterface = nullptr;
    InfoInterface* m_infoInterface = nullptr;
    ScriptTableInterface* m_scriptTableInterface = nullptr;
};
