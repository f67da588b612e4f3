// The world's frame: frame times, the application's frame counters it takes, and the three task
// graphs. The order between parallel tasks comes only from the counters they wait for and lower;
// every task lowers its counters unconditionally, so a frame always ends.
#include "kestro/src/core/worlds/World.h"

#include "data/prefab/PrefabManager.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "kestro/src/core/streaming/AssetPackageLoader.h"
#include "kestro/src/core/entity/BoneTransformComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/worlds/WorldVoxelTerrainTasks.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/world/TriggerComponentManagers.h"
#include "kestro/src/core/world/TriggerManager.h"
#include "render/particles/component/ParticleTriggerComponentManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/FrameGates.h"
#include "kestro/src/core/worlds/WorldFrameManagers.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/CameraComponentManager.h"
#include "render/views/VelocityComponentManager.h"
#include "simulation/boids/BoidFlockManager.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "simulation/pathfinding/MeshPathComponentManager.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"

#include <cmath>

namespace
{
// Transform subsets the graph's tasks request.
enum TransformSubset : uint32_t
{
    kSubsetBoundingVolume = 0,
    kSubsetAudioEmitter = 1,
    kSubsetSceneGraph = 2,
    kSubsetVelocity = 3,
    kSubsetPhysicsStaticObject = 4,
    kSubsetSpatialDatabase = 5,
};

// The wait takes the counter's address, as Lower does, so a counter must stay where it is until no
// task uses it any more.
void Wait(TaskCounter& c)
{
    TaskScheduler::WaitForCounter(&c);
}

void Lower(TaskCounter& c)
{
    TaskScheduler::DecrementCounter(&c);
}

uint32_t Code(EngineMessageType type)
{
    const MessageTypeInfo* record = fMessageTypeRecord(type);
    return record ? record->code : 0;
}
} // namespace

// Stateless: each function below gets its world and counters and works between waits and lowers,
// so the position of those calls is the frame's order. One chain shows it: BoidFlockManager lowers
// 2, BakedAnimationManager 1, BoneTransform 26, TransformManager 23 and later 24, MessagingManager
// 8. A task inside such a chain must lower its own counter before it waits for a later one, or the
// tasks wait for each other in a ring.
struct WorldFrameGraph
{
    using Body = void (*)(World&, WorldFrameCounters&);
    // A task receives one pointer, so this bundles what a body needs. Its address is the record's
    // userData, and it must stay alive until the task has run.
    struct Call
    {
        World* world;
        WorldFrameCounters* counters;
        Body body;
    };
    struct Task
    {
        const char* name;
        Body body;
    };

    static void Run(void* p)
    {
        auto* call = static_cast<Call*>(p);
        call->body(*call->world, *call->counters);
    }

    // The two index ranges are separate: W(c, 8) is the world's own counter, which
    // MessagingManager lowers, while the frame's gate 8 is lowered by RunFrame.
    static TaskCounter& W(WorldFrameCounters& c, uint32_t i) { return c.w[i]; }
    static TaskCounter& F(WorldFrameCounters& c, uint32_t i) { return c.frame->gate[i]; }
    // CacheFrameManagers must have made the struct before an active frame runs. Single managers in
    // it may still be null, hence the tests in the tasks.
    static World::FrameManagers& M(World& world) { return *world.m_frameManagers; }
    static void RequestSubset(World& world, uint32_t subset)
    {
        if (world.m_transforms)
            world.m_transforms->RequestSubset(subset);
    }

    static void GameWhileActive(World& world, WorldFrameCounters& c) { world.RunGameFrameTasks_WhileActive(c); }

    static void MotionGraphManager(World&, WorldFrameCounters& c)
    {
        Wait(F(c, 4));
        Lower(W(c, 15));
    }
    // The trees' wind runs on the world's scaled time.
    static void SpeedTreeWindUpdate(World& world, WorldFrameCounters&)
    {
        if (frSpeedTreeManager* trees = frSpeedTreeManager::Get())
            trees->AdvanceWind(world.TimeStep() * world.WorldTimeScale());
    }
    static void BakedAnimationManagerGPUKeyFrameDataUpdate(World&, WorldFrameCounters& c) { Lower(F(c, 12)); }
    // Edits, then (after the first dependent is released) level of detail, meshes and decals; the
    // decals run again once the shared dependency has passed.
    static void VoxelTerrainComponentManager(World& world, WorldFrameCounters& c)
    {
        WorldVoxelTerrainTasks* terrain = M(world).voxelTerrain;
        Wait(W(c, 35));
        if (terrain)
            terrain->RunEditTasks();
        // Counter 29 lets PhysicsWorldComponentManager, PerWorldLuaAPI and the last part of
        // SpatialDatabaseUpdate go on once the edits are in, without waiting for meshes and
        // decals.
        Lower(W(c, 29));
        if (terrain)
        {
            terrain->RunUpdateTasks();
            terrain->RunDecalTasks();
        }
        Wait(W(c, 36));
        if (terrain)
            terrain->RunDecalTasks();
        Lower(W(c, 30));
    }
    static void Camera(World& world, WorldFrameCounters& c)
    {
        Wait(F(c, 0));
        if (CameraComponentManager* cameras = M(world).cameras)
            cameras->UpdateDisplayAspect();
        Lower(W(c, 4));
    }
    static void Animation(World&, WorldFrameCounters& c)
    {
        Wait(F(c, 4));
        Wait(W(c, 15));
        Wait(W(c, 38));
        Wait(W(c, 7));
        Lower(F(c, 9));
        Wait(F(c, 5));
        // Must be lowered before the wait for 18: PhysicsWorldComponentManager waits for 16 and
        // lowers 18, so the other order would leave the two tasks waiting for each other.
        Lower(W(c, 16));
        Wait(W(c, 18));
        Lower(W(c, 17));
    }
    static void Audio(World& world, WorldFrameCounters& c)
    {
        Wait(W(c, 6));
        // The request comes before 0 is lowered, because TransformManager waits for 0 before it
        // dispatches the subsets; a later request could miss this frame's dispatch.
        RequestSubset(world, kSubsetAudioEmitter);
        Lower(W(c, 0));
        // MessagingManager lowers 8, 10, 11 and 12, Velocity 28 and 9. This world's share of gate
        // 11 is therefore given up only after the subset, listener, emitter and velocity messages
        // are delivered.
        Wait(W(c, 8));
        Wait(W(c, 28));
        Wait(W(c, 12));
        Wait(W(c, 10));
        Wait(W(c, 11));
        Wait(W(c, 9));
        Lower(F(c, 11));
    }
    static void BakedAnimationManager(World&, WorldFrameCounters& c)
    {
        Wait(F(c, 2));
        Wait(W(c, 2));
        Wait(W(c, 37));
        Lower(W(c, 1));
    }
    // The probes read the boids' world positions, which the transform manager's task brings up
    // to date before it opens gate 24: they are issued after that wait.
    static void BoidFlockManager(World& world, WorldFrameCounters& c)
    {
        ::BoidFlockManager* boids = M(world).boids;
        if (boids)
            boids->AdvanceSimulations();
        // Lowered before the wait for 24 because 24 depends on it, through BakedAnimationManager,
        // BoneTransform and TransformManager. Lowering it after the probes would stop the frame.
        Lower(W(c, 2));
        Wait(W(c, 24));
        if (boids)
            boids->IssueAllProbes();
    }
    static void BoneTransform(World& world, WorldFrameCounters& c)
    {
        Wait(W(c, 17));
        Wait(W(c, 1));
        if (BoneTransformComponentManager* bones = M(world).bones)
            bones->Update();
        Lower(W(c, 26));
    }
    static void BoundingVolumeComponentManager(World& world, WorldFrameCounters& c)
    {
        if (M(world).boundingVolumes && M(world).boundingVolumes->RowCount() != 0)
            RequestSubset(world, kSubsetBoundingVolume);
        // With no rows the request is skipped, but 3 is still lowered, since TransformManager
        // waits for it before its broadphase update.
        Lower(W(c, 3));
    }
    static void MessagingManager(World& world, WorldFrameCounters& c)
    {
        Wait(F(c, 4));
        world.DeliverType(Code(kMsg_PlayAnimationMessage));
        world.DeliverType(Code(kMsg_SetPlaybackRateAnimationMessage));
        world.DeliverType(Code(kMsg_SetPlaybackDirectionAnimationMessage));
        // Animation waits for 7, so the play, rate and direction messages are delivered before its
        // first half goes on.
        Lower(W(c, 7));
        Wait(W(c, 23));
        world.DeliverType(Code(kMsg_TransformBroadphaseMessage));
        Wait(W(c, 19));
        Wait(W(c, 21));
        world.DeliverType(Code(kMsg_CullingMessage));
        // 5 lets TransformManager go on towards its subset dispatch. That dispatch also needs 0,
        // which Audio lowers after 6, so the visibility messages are delivered before it too.
        Lower(W(c, 5));
        world.DeliverType(Code(kMsg_VisibilityMessage));
        Lower(W(c, 6));
        Wait(W(c, 24));
        world.DeliverType(Code(kMsg_TransformSubsetMessage));
        // Audio, PhysicsObjectManager, SceneGraph, Velocity and SpatialDatabaseUpdate all wait for
        // 8, so moving this line moves a large part of the frame.
        Lower(W(c, 8));
        world.DeliverType(Code(kMsg_ListenerUpdatedMessage));
        Lower(W(c, 10));
        world.DeliverType(Code(kMsg_UpdateEmitterStateMessage));
        Lower(W(c, 11));
        world.DeliverType(Code(kMsg_NonVirtualEmitterCountMessage));
        Lower(W(c, 12));
    }
    static void PerWorldLuaAPI(World& world, WorldFrameCounters& c)
    {
        Wait(W(c, 29));
        float scaled;
        int64_t scaledNs;
        // Works the scaled step out again from the stored one with the function SetFrameTime uses,
        // so scripts and component managers get the same value while the scale is unchanged.
        world.ScaledTimes(world.m_timeStep, world.m_timeStepNs, scaled, scaledNs);
        if (world.m_scriptInterfaces)
            world.m_scriptInterfaces->AdvanceTime(scaledNs, world.m_timeStepNs);
        Lower(F(c, 10));
    }
    static void PhysicsObjectManager(World& world, WorldFrameCounters& c)
    {
        RequestSubset(world, kSubsetPhysicsStaticObject);
        Wait(W(c, 18));
        Wait(W(c, 8));
    }
    static void PhysicsSkeletonManager(World&, WorldFrameCounters& c)
    {
        Wait(W(c, 16));
        Wait(W(c, 18));
    }
    static void PhysicsWorldComponentManager(World& world, WorldFrameCounters& c)
    {
        Wait(W(c, 16));
        Wait(W(c, 29));
        world.RunMainTask("Physics::PhysicsWorldComponentManager::SimulatePhysicsTime", [](void*) {}, nullptr);
        Lower(W(c, 18));
    }
    static void SceneGraph(World& world, WorldFrameCounters& c)
    {
        Wait(F(c, 2));
        Wait(W(c, 4));
        world.m_sceneGraph->UpdateObjectTable();
        Lower(W(c, 19));
        // Counted after the table update, so objects that update brings in already lead to a
        // request. An empty scene asks for nothing, yet 20 is lowered either way because
        // TransformManager waits for it.
        if (world.m_sceneGraph->ObjectCount() != 0)
            RequestSubset(world, kSubsetSceneGraph);
        Lower(W(c, 20));
        // The last step needs the subset messages delivered (8), the frame's gate 1, both decal
        // passes done (30) and counter 32. RunInactiveFrameTasks makes the same call behind the
        // frame's gates alone.
        Wait(W(c, 8));
        Wait(F(c, 1));
        Wait(W(c, 30));
        Wait(W(c, 32));
        world.m_sceneGraph->ApplyLifetimeDataAndUpdateMessages();
    }
    static void SoundBox(World& world, WorldFrameCounters& c)
    {
        for (EngineMessageType t : {kMsg_AudioEventMessage, kMsg_MotionGraphSoundboxMessage, kMsg_AmbienceBackgroundSoundboxMessage,
                                    kMsg_AmbienceSnippetSoundboxMessage, kMsg_AmbienceTimeOfDaySoundboxMessage,
                                    kMsg_AmbienceTreesMessage, kMsg_CoasterAudioSoundboxMessage})
            world.DeliverType(Code(t));
        // RunGameFrameTasks_WhileActive lowers 22. The types above go out without waiting for the
        // game; the actor and state messages wait, so those queued before 22 is lowered go out in
        // this pass.
        Wait(W(c, 22));
        for (EngineMessageType t : {kMsg_ActorPostEventMessage, kMsg_ActorStopEventMessage, kMsg_ActorSetPositionMessage,
                                    kMsg_ActorSetMultiPositionMessage, kMsg_ActorSetRTPCMessage, kMsg_ActorSetSwitchMessage,
                                    kMsg_SetStateMessage})
            world.DeliverType(Code(t));
    }
    static void SubsetCullComponentManager(World& world, WorldFrameCounters& c)
    {
        Wait(W(c, 4));
        world.m_sceneGraph->BuildCullingMessages();
        Lower(W(c, 21));
    }
    static void TransformManager(World& world, WorldFrameCounters& c)
    {
        Wait(W(c, 26));
        Wait(W(c, 3));
        Wait(W(c, 33));
        if (world.m_transforms)
            world.m_transforms->UpdateBroadphase();
        Lower(W(c, 23));
        // 20, 0 and 27 are lowered right after the requests of SceneGraph, Audio and Velocity, so
        // those are in before the dispatch. The three tasks lower them before they wait for 8,
        // because 8 follows this dispatch.
        Wait(W(c, 5));
        Wait(W(c, 20));
        Wait(W(c, 0));
        Wait(W(c, 27));
        if (world.m_transforms)
            world.m_transforms->DispatchSubsetTask();
        Lower(W(c, 24));
    }
    static void Triggers(World& world, WorldFrameCounters& c)
    {
        if (TriggerTimerComponentManager* timers = M(world).timers)
            timers->Update();
        // The particle triggers post their 'ppum' messages before the triggers are delivered.
        if (ParticleTriggerComponentManager* particles = M(world).particleTriggers)
            particles->Update(particles->TimeStep());
        Wait(W(c, 34));
        // Returns only when the delivery has run on the main thread, so 25 is lowered after it.
        world.RunMainTask(
            "Messaging::Triggers::Manager::DeliverTriggers",
            [](void* t) { static_cast<Messaging::Triggers::Manager*>(t)->DeliverTriggers(); }, world.m_triggers);
        Lower(W(c, 25));
    }
    static void Velocity(World& world, WorldFrameCounters& c)
    {
        RequestSubset(world, kSubsetVelocity);
        // Comes before the wait for 8, since 8 cannot be reached until TransformManager has got
        // past 27.
        Lower(W(c, 27));
        Wait(W(c, 8));
        if (VelocityComponentManager* velocity = M(world).velocity)
            velocity->Update();
        Lower(W(c, 28));
        world.DeliverType(Code(kMsg_VelocityMessage));
        Lower(W(c, 9));
    }
    static void SpatialDatabaseUpdate(World& world, WorldFrameCounters& c)
    {
        RequestSubset(world, kSubsetSpatialDatabase);
        Wait(W(c, 8));
        if (::SpatialDatabase* spatial = M(world).spatial)
            spatial->UpdateMovedEntries();
        // The volume messages go out after both the moved entries and the terrain edits;
        // VoxelTerrainOcclusionComponentManager starts behind them through 13.
        Wait(W(c, 29));
        world.DeliverType(Code(kMsg_SpatialVolumeChangedMessage));
        Lower(W(c, 13));
    }
    static void VoxelTerrainOcclusionComponentManager(World& world, WorldFrameCounters& c)
    {
        Wait(W(c, 13));
        if (WorldVoxelTerrainOcclusionTasks* occlusion = M(world).voxelTerrainOcclusion)
            occlusion->UpdateAll();
    }
    static void AnimationProcessDeletes(World&, WorldFrameCounters& c)
    {
        Wait(F(c, 4));
        Wait(F(c, 5));
    }
    static void LuaComponentManagers(World&, WorldFrameCounters&) {}
    static void PathFinder(World& world, WorldFrameCounters&) { RunFrameTasks_PathFinder(M(world).pathFinder, M(world).meshPaths); }

    // Builds one record per task on the caller's stack; they must outlive the group's wait.
    template <uint32_t N>
    static void Build(World& world, WorldFrameCounters& c, const Task (&tasks)[N], Call (&calls)[N], TaskRecord (&records)[N],
                      uint32_t flags = 0)
    {
        // Each record points at the Call of the same index. The three arrays share one N, so a
        // table that grows without its Call and TaskRecord arrays does not compile.
        for (uint32_t i = 0; i < N; ++i)
        {
            calls[i] = {&world, &c, tasks[i].body};
            records[i].function = &Run;
            records[i].userData = &calls[i];
            records[i].name = tasks[i].name;
            records[i].flags = flags;
        }
    }
};

void World::ScaledTimes(float step, int64_t stepNs, float& scaled, int64_t& scaledNs) const
{
    const float s = m_timeScale;
    scaled = step * s;
    // Seconds rounded to a float, scaled in float, then widened.
    const float seconds = float(double(stepNs) / 1e9);
    // At scale 0.5, 16,000,000 ns gives 8,000,000. The float rounding shows at scale 1: 0.016 is
    // held as about 0.01600000076, so 16,000,000 ns comes back as 16,000,001. Plain integer or
    // double arithmetic here would change results.
    scaledNs = int64_t(std::nearbyint(double(seconds * s) * 1e9));
}

void World::SetFrameTime(float step, int64_t stepNs)
{
    ReadWorldTimeScales();
    m_timeStep = step;
    m_timeStepNs = stepNs;
    float scaled;
    int64_t scaledNs;
    ScaledTimes(step, stepNs, scaled, scaledNs);
    // The stored steps and this running total are kept even when the world has no managers, as the
    // early return comes after them.
    m_scaledTimeNs += scaledNs;
    if (!m_managers)
        return;
    for (uint32_t id = 0; id < m_managers->ManagerCount(); ++id)
        if (ComponentManagerBase* m = m_managers->Manager(id))
            m->SetFrameTimes(scaled, step, scaledNs, stepNs);
}

// RunFrame makes the same test and the same split of states, and each user added here needs one
// decrement there: gate 8 in RunFrame itself, gates 12, 9, 10 and 11 in
// BakedAnimationManagerGPUKeyFrameDataUpdate, Animation, PerWorldLuaAPI and Audio. A gate raised
// without its decrement would never open.
void World::AddFrameDependencies(FrameGates& frame)
{
    if (!m_frameTasksEnabled)
        return;
    frame.AddUser(8);
    const uint32_t state = m_state.load(std::memory_order_acquire);
    if (state == kWorldActivating || state == kWorldActive)
    {
        for (uint32_t g : {12u, 9u, 10u, 11u})
            frame.AddUser(g);
    }
}

void World::AddFrameGateUsers(FrameGates& gates)
{
    // Kept as a plain pointer for RunFrame(float), so the gates must live until that frame has
    // run.
    m_frameGates = &gates;
    AddFrameDependencies(gates);
}

void World::RunFrame(float)
{
    if (m_frameGates)
        RunFrame(*m_frameGates);
}

// Hands one body to the main thread and blocks until it has run; only that wait lets the record
// and counter live on this stack. The body is a plain function pointer, so a lambda passed in
// cannot capture and gets what it needs through data.
void World::RunMainTask(const char* name, void (*body)(void*), void* data)
{
    TaskRecord record;
    record.function = body;
    record.userData = data;
    record.name = name;
    record.flags = kTaskAffinityMain;
    TaskCounter done;
    TaskScheduler::Schedule(&record, &done);
    TaskScheduler::WaitForCounter(&done);
}

// Empties one type's queue at the caller's place in the graph. A code the messaging manager does
// not know is passed over without an error.
void World::DeliverType(uint32_t code)
{
    if (const MessageTypeInfo* type = m_messages->FindType(code))
        m_messages->GetQueue(type->typeIndex).DeliverToReceivers();
}

void World::CacheFrameManagers()
{
    // The managers made by CreateComponentManagers, unless a later manager took the name.
    if (!m_frameManagers)
        m_frameManagers = new FrameManagers();
    FrameManagers& f = *m_frameManagers;
    // Generic because each pointer has its own type. A pointer stays only if the set finds that
    // same manager under the name: if another one took "Transform", f.transforms becomes null and
    // the tasks skip their transform steps.
    auto keep = [&](auto*& manager, const char* name) {
        if (manager && FindComponentManagerByName(*m_managers, name) != manager)
            manager = nullptr;
    };
    keep(f.transforms, "Transform");
    keep(f.bones, "BoneTransform");
    keep(f.timers, "TriggerTimer");
    keep(f.particleTriggers, "ParticleTrigger");
    keep(f.spatial, "SpatialDatabase");
    keep(f.boids, "BoidFlock");
    keep(f.pathFinder, "PathFinder");
    keep(f.meshPaths, "MeshPath");
    keep(f.boundingVolumes, "BoundingVolume");
    keep(f.assetLoader, "AssetPackageLoader");
    keep(f.modelUITextures, "ModelUITexture");
    // The callback belongs to the texture manager, so it goes when that manager does;
    // RunComponentLoadTasks then keeps its empty task.
    if (!f.modelUITextures)
        f.processModelUILoads = nullptr;
    m_transforms = f.transforms;
}

void World::RunFrame(FrameGates& frame)
{
    if (!m_frameTasksEnabled)
        return;
    // Activation (3 to 4) and deactivation (5 to 6) complete during the render set-up, within
    // one graph's states, so the graph chosen here matches the counters this frame raised.
    const uint32_t state = m_state.load(std::memory_order_acquire);
    // Must split the states as AddFrameDependencies does, because only the active graph lowers
    // gates 9 to 12.
    if (state == kWorldActivating || state == kWorldActive)
        RunActiveFrameTasks(frame);
    else
        RunInactiveFrameTasks(frame, state == kWorldUnloading || state == kWorldUnloaded);

    RunMainTask("World::RunFrameTasks_DebugRender", [](void* w) { static_cast<World*>(w)->RunFrameTasks_DebugRender(); }, this);
    // Lowered after either graph, as 8 is raised for both, and only once the debug render task has
    // finished.
    TaskScheduler::DecrementCounter(&frame.gate[8]);
    RunMainTask("Messaging::Manager::DeliverRemainingMessages_Tasks",
                [](void* m) { static_cast<Messaging::Manager*>(m)->DeliverRemainingMessages(); }, m_messages);
    RunMainTask("Prefabs::PrefabManager::ProcessQueuedRequests",
                [](void* p) { static_cast<Prefabs::PrefabManager*>(p)->ProcessQueuedRequests(); }, m_prefabs);
    TaskScheduler::WaitForCounter(&frame.gate[1]);
    RunComponentLoadTasks();
    RunMainTask("Entity::EntityManagerImpl::RunPostRenderTasks_MainThread",
                [](void* e) { static_cast<Entity::EntityManagerImpl*>(e)->ProcessPendingRequests(); }, m_entityManager);
    // Read again because the state may have moved on since the graph was chosen; saves are served
    // only if the world is activating or active now.
    const uint32_t now = m_state.load(std::memory_order_acquire);
    if (now == kWorldActivating || now == kWorldActive)
        RunMainTask("Serialisation::WorldSerialisation::DoPendingSaveRequests",
                    [](void* s) { static_cast<Serialisation::WorldSaveRequests*>(s)->DoPendingSaveRequests(); }, m_saveRequests);
}

// SoundBox waits for 22 before its second group of messages, so leaving that decrement out would
// hold up the task and with it the whole group.
void World::RunGameFrameTasks_WhileActive(WorldFrameCounters& counters)
{
    TaskScheduler::DecrementCounter(&counters.w[14]);
    TaskScheduler::DecrementCounter(&counters.w[22]);
}

void World::RunComponentLoadTasks()
{
    TaskRecord records[3];
    const char* names[3] = {"Resource::AssetPackageLoader::ProcessLoads",
                            "UserInterface::ModelUITextureComponentManager::ProcessLoads",
                            "World::RunGameComponentActivationTasks"};
    // Each record starts with an empty body, so all three can be scheduled whether or not their
    // managers exist.
    for (uint32_t i = 0; i < 3; ++i)
    {
        records[i].name = names[i];
        records[i].userData = this;
        records[i].function = [](void*) {};
    }
    if (m_frameManagers && m_frameManagers->assetLoader)
    {
        const Resource::WorldFrameTask task = m_frameManagers->assetLoader->FrameTask();
        records[0].name = task.name;
        records[0].userData = task.manager;
        records[0].function = task.run;
    }
    if (m_frameManagers && m_frameManagers->processModelUILoads)
    {
        records[1].userData = m_frameManagers->processModelUILoadsData;
        records[1].function = m_frameManagers->processModelUILoads;
    }
    // userData is still the world from the loop above. The three tasks have no order among
    // themselves, so activation must not rely on loads made in the same call.
    records[2].function = [](void* w) { static_cast<World*>(w)->RunGameComponentActivationTasks(); };
    TaskCounter done;
    for (TaskRecord& r : records)
        TaskScheduler::Schedule(&r, &done);
    TaskScheduler::WaitForCounter(&done);
}

void World::RunInactiveFrameTasks(FrameGates& frame, bool unloading)
{
    TaskScheduler::WaitForCounter(&frame.gate[4]);
    // The hook task reaches this through a pointer; the wait for the group at the end keeps it
    // alive long enough.
    struct Data
    {
        World* world;
        FrameGates* frame;
    } data{this, &frame};
    TaskRecord hook;
    hook.name = unloading ? "World::RunGameFrameTasks_WhileUnloading" : "World::RunGameFrameTasks_WhileInactive";
    hook.userData = &data;
    hook.function = unloading ? [](void* p) {
        auto* d = static_cast<Data*>(p);
        d->world->RunGameFrameTasks_WhileUnloading(*d->frame);
    }
                              : [](void* p) {
                                    auto* d = static_cast<Data*>(p);
                                    d->world->RunGameFrameTasks_WhileInactive(*d->frame);
                                };
    TaskRecord deletes;
    deletes.name = "World::RunFrameTasks_AnimationProcessDeletes";
    deletes.userData = &frame;
    deletes.function = [](void* f) {
        TaskScheduler::WaitForCounter(&static_cast<FrameGates*>(f)->gate[4]);
        TaskScheduler::WaitForCounter(&static_cast<FrameGates*>(f)->gate[5]);
    };
    TaskCounter group;
    TaskScheduler::Schedule(&hook, &group);
    TaskScheduler::Schedule(&deletes, &group);
    TaskScheduler::WaitForCounter(&frame.gate[1]);
    // Runs on the calling thread once gate 1 has passed. The hook may still be running then, as
    // the group is waited for only afterwards.
    m_sceneGraph->ApplyLifetimeDataAndUpdateMessages();
    TaskScheduler::WaitForCounter(&group);
}

void World::RunActiveFrameTasks(FrameGates& frame)
{
    using G = WorldFrameGraph;
    // The counters, and the Calls and records below, live on this stack while running tasks point
    // at them; the wait for the group at the end allows that. A return between the first Schedule
    // and that wait would leave tasks with dead pointers.
    WorldFrameCounters counters;
    counters.frame = &frame;
    // Comes before the first Schedule: a counter raised after a task has got past it would no
    // longer hold that task back.
    AddGameTaskDependencies(counters);
    TaskCounter group;

    G::Call gameCall{this, &counters, &G::GameWhileActive};
    TaskRecord game;
    game.function = &G::Run;
    game.userData = &gameCall;
    game.name = "World::RunGameFrameTasks_WhileActive";
    TaskScheduler::Schedule(&game, &group);

    static const G::Task kFirst[] = {
        {"World::RunFrameTasks_MotionGraphManager", &G::MotionGraphManager},
        {"World::RunFrameTasks_SpeedTreeWindUpdate", &G::SpeedTreeWindUpdate},
        {"World::RunFrameTasks_BakedAnimationManagerGPUKeyFrameDataUpdate", &G::BakedAnimationManagerGPUKeyFrameDataUpdate},
        {"World::RunFrameTasks_VoxelTerrainComponentManager", &G::VoxelTerrainComponentManager},
        {"World::RunFrameTasks_Camera", &G::Camera},
    };
    G::Call firstCalls[5];
    TaskRecord first[5];
    G::Build(*this, counters, kFirst, firstCalls, first);
    TaskScheduler::ScheduleBatch(first, 5, &group);

    // The batch below starts only after gate 6, while the game's task and the five above may
    // already be running or waiting.
    TaskScheduler::WaitForCounter(&frame.gate[6]);

    // The order of this table sets no order of execution; the counters do. The 19 given to
    // ScheduleBatch is written by hand: Build checks the array sizes, not that argument.
    static const G::Task kSecond[] = {
        {"World::RunFrameTasks_Animation", &G::Animation},
        {"World::RunFrameTasks_Audio", &G::Audio},
        {"World::RunFrameTasks_BakedAnimationManager", &G::BakedAnimationManager},
        {"World::RunFrameTasks_BoidFlockManager", &G::BoidFlockManager},
        {"World::RunFrameTasks_BoneTransform", &G::BoneTransform},
        {"World::RunFrameTasks_BoundingVolumeComponentManager", &G::BoundingVolumeComponentManager},
        {"World::RunFrameTasks_MessagingManager", &G::MessagingManager},
        {"World::RunFrameTasks_PerWorldLuaAPI", &G::PerWorldLuaAPI},
        {"World::RunFrameTasks_PhysicsObjectManager", &G::PhysicsObjectManager},
        {"World::RunFrameTasks_PhysicsSkeletonManager", &G::PhysicsSkeletonManager},
        {"World::RunFrameTasks_PhysicsWorldComponentManager", &G::PhysicsWorldComponentManager},
        {"World::RunFrameTasks_SceneGraph", &G::SceneGraph},
        {"World::RunFrameTasks_SoundBox", &G::SoundBox},
        {"World::RunFrameTasks_SubsetCullComponentManager", &G::SubsetCullComponentManager},
        {"World::RunFrameTasks_TransformManager", &G::TransformManager},
        {"World::RunFrameTasks_Triggers", &G::Triggers},
        {"World::RunFrameTasks_Velocity", &G::Velocity},
        {"World::RunFrameTasks_SpatialDatabaseUpdate", &G::SpatialDatabaseUpdate},
        {"World::RunFrameTasks_VoxelTerrainOcclusionComponentManager", &G::VoxelTerrainOcclusionComponentManager},
    };
    G::Call secondCalls[19];
    TaskRecord second[19];
    G::Build(*this, counters, kSecond, secondCalls, second);
    TaskScheduler::ScheduleBatch(second, 19, &group);

    static const G::Task kDeletes[] = {{"World::RunFrameTasks_AnimationProcessDeletes", &G::AnimationProcessDeletes}};
    static const G::Task kMain[] = {{"World::RunFrameTasks_LuaComponentManagers", &G::LuaComponentManagers},
                                    {"World::RunFrameTasks_PathFinder", &G::PathFinder}};
    G::Call deletesCall[1], mainCalls[2];
    TaskRecord deletes[1], mainTasks[2];
    G::Build(*this, counters, kDeletes, deletesCall, deletes);
    // The flag keeps these two on the main thread; the records built without it carry flags 0.
    G::Build(*this, counters, kMain, mainCalls, mainTasks, kTaskAffinityMain);
    TaskScheduler::Schedule(&deletes[0], &group);
    TaskScheduler::Schedule(&mainTasks[0], &group);
    TaskScheduler::Schedule(&mainTasks[1], &group);

    TaskScheduler::WaitForCounter(&group);
}
