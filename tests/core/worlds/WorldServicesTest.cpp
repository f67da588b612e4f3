// Worlds set up from their load description: shared ids, the engine managers' order and lookups,
// optional services, frame times under the "World" pause, and which frame work runs in which state.
#include "core/files/FilesTestFixture.h"
#include "core/tasks/TaskTestSupport.h"
#include "core/worlds/TestGameWorld.h"
#include "core/worlds/WorldFrameDriver.h"
#include "data/prefab/PrefabManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "data/serialisation/WorldSerialisation.h"
#include "interface/ScriptInterfaceView.h"
#include "kestro/src/core/entity/BoneTransformComponentManager.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/world/TriggerComponentManagers.h"
#include "kestro/src/core/world/TriggerManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/PhysicsShapeComponentManager.h"
#include "kestro/src/core/worlds/WorldInterfaceManagers.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "simulation/boids/BoidFlockManager.h"
#include "simulation/pathfinding/MeshPathComponentManager.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "simulation/spatial/SpatialShapeDataManagers.h"
#include "undo/UndoTestOperation.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Takes a world through the set-up calls in the order they depend on, without a loader or frames,
// and leaves it inactive. The undo choice is stored before any service is made. A failed SetUp is
// reported with EXPECT because gtest's fatal checks cannot be used in a function that returns a
// value; the world is returned even then.
std::unique_ptr<TestGameWorld> SetUpWorld(WorldAppServices& app, const char* name, bool withUndo = false)
{
    auto world = std::make_unique<TestGameWorld>(app.Params(name), app.lod);
    world->withUndo = withUndo;
    world->CreateServices();
    world->CreateOverlayStack(0);
    EXPECT_TRUE(world->SetUp(world->GetLoadDescription()));
    world->SetUpRender(world->GetLoadDescription());
    world->FinishLoad();
    return world;
}

// The application's interface managers as a world takes them from the factory: what the interface
// script class reads, and a load task that counts its runs.
class FakeModelUITextures final : public EngineComponentManagerStub, public ModelUIWrapperTables
{
public:
    FakeModelUITextures() : EngineComponentManagerStub("ModelUITexture") {}
    LuaRef FindWrapper(uint64_t) const override { return LuaRef(); }
    // Atomic because the load task that raises it may run on a worker thread while the test reads
    // it from another.
    std::atomic<int> loads{0};
};
class FakeUIEntityNames final : public EngineComponentManagerStub, public UIEntityNamePrefix
{
public:
    FakeUIEntityNames() : EngineComponentManagerStub("UIEntityName") {}
    fStringA NameTokenPrefix() const override { return fStringA("entityName-A"); }
};
// Hands a world newly allocated managers and frees none of them itself. The pointers in "made" are
// for looking at and are good only while the world that took them lives.
class FakeInterfaceFactory final : public WorldInterfaceManagerFactory
{
public:
    WorldInterfaceManagers Create(World&) override
    {
        auto* textures = new FakeModelUITextures();
        made.push_back(textures);
        // The texture manager is passed twice, as the manager and as the argument of the load
        // function. The lambda captures nothing and gets the object back from the void pointer, so
        // the last value has to be the FakeModelUITextures itself.
        return {textures, new FakeUIEntityNames(),
                [](void* m) { ++static_cast<FakeModelUITextures*>(m)->loads; }, textures};
    }
    std::vector<FakeModelUITextures*> made;
};

// One frame of a world outside the world manager; false when a frame counter was left raised.
bool RunWorldFrame(World& world, float step = 0.1f)
{
    // The nanoseconds come from the float widened to double and are cut off, not rounded: 0.1f is
    // 0.10000000149 s, which gives 100000001 ns.
    world.SetFrameTime(step, int64_t(double(step) * 1e9));
    FrameGates gates;
    world.AddFrameGateUsers(gates);
    DriveFrameGates(gates, [&] { world.RunFrame(step); }, [] {});
    // A counter above zero means some task was announced to the gate and never signalled its end;
    // work waiting on that gate in a real frame would not start.
    for (const TaskCounter& c : gates.gate)
        if (c.Get() != 0)
            return false;
    return true;
}
} // namespace

TEST(WorldServices, TheApplicationsFactoryMakesTheInterfaceManagersAtTheEngineIds)
{
    RunAsMainTask(2, false, [] {
        FakeInterfaceFactory factory;
        // The setter returns the factory it replaces, so null here shows that no earlier test left
        // its own behind.
        ASSERT_EQ(SetWorldInterfaceManagerFactory(&factory), nullptr);
        WorldAppServices app;
        auto a = SetUpWorld(app, "A");
        // The factory is a local of this task while the registration is global, so it is cleared
        // before the factory can go out of scope. The world has already taken its managers by now.
        SetWorldInterfaceManagerFactory(nullptr);
        ComponentManagerSet& sa = *a->GetComponentManagers();
        EXPECT_EQ(FindComponentIdByName(sa, "ModelUITexture"), 70);
        EXPECT_EQ(FindComponentIdByName(sa, "UIEntityName"), 71);
        // The interface script class reads its tables off these two.
        EXPECT_NE(dynamic_cast<const ModelUIWrapperTables*>(a->FindComponentManager("ModelUITexture")), nullptr);
        EXPECT_NE(dynamic_cast<const UIEntityNamePrefix*>(a->FindComponentManager("UIEntityName")), nullptr);
        ASSERT_EQ(factory.made.size(), 1u);
        EXPECT_TRUE(RunWorldFrame(*a));
        // The world was never activated, so this also shows that the load task runs in an inactive
        // world's frame. Exactly one run is expected for one frame.
        EXPECT_EQ(factory.made[0]->loads.load(), 1) << "the texture manager's load task ran in the frame";
    });
}

TEST(WorldServices, TwoWorldsShareIdsAndEngineManagersTakeTheLowestIds)
{
    RunAsMainTask(2, false, [] {
        WorldAppServices app;
        auto a = SetUpWorld(app, "A");
        auto b = SetUpWorld(app, "B");
        ComponentManagerSet& sa = *a->GetComponentManagers();
        ComponentManagerSet& sb = *b->GetComponentManagers();
        // An id doubles as the index of the manager in its set. Each row is therefore checked both
        // ways, from name to id and from id back to the manager's name, and in both worlds,
        // because components are addressed by these numbers.
        struct Case
        {
            const char* name;
            int32_t id;
        } cases[] = {{"TriggerFilter", 0}, {"Transform", 5}, {"BoneTransform", 6}, {"PhysicsBoxShape", 26},
                     {"BoidFlock", 47},    {"PathFinder", 57}, {"SpatialDatabase", 61}, {"SpatialModel", 65},
                     {"ModelUITexture", 70}, {"UIEntityName", 71}, {"Velocity", 72}, {"GameThing", 73}};
        for (const Case& c : cases)
        {
            EXPECT_EQ(FindComponentIdByName(sa, c.name), c.id) << c.name;
            EXPECT_EQ(FindComponentIdByName(sb, c.name), c.id) << c.name;
            // Fatal, because the next line reads through the pointer.
            ASSERT_NE(sb.Manager(uint32_t(c.id)), nullptr);
            EXPECT_EQ(sb.Manager(uint32_t(c.id))->GetName(), fStringA(c.name));
        }
        EXPECT_EQ(sa.ManagerCount(), World::kEngineManagerCount + 1);
        // Without the application's factory the interface's two are stand-ins.
        EXPECT_EQ(dynamic_cast<const ModelUIWrapperTables*>(a->FindComponentManager("ModelUITexture")), nullptr);
        EXPECT_EQ(FindComponentId_Camera(sa), FindComponentIdByName(sa, "camera"));
        EXPECT_EQ(FindComponentManager_SpatialDatabase(sb), b->FindComponentManager("SpatialDatabase"));
        // The worlds share ids but not managers: the same id leads to a separate object in each
        // world.
        EXPECT_NE(FindComponentManager_SpatialDatabase(sb), FindComponentManager_SpatialDatabase(sa));

        // What the application hands each world is found through its service table too.
        const WorldServiceTable& table = a->GetServiceTable();
        // The table and the world's own getter have to give the same pointer; otherwise code that
        // goes through the table would work on a different manager.
        EXPECT_EQ(table.Get(Prefabs::PrefabManager::kServiceTypeId), a->GetPrefabManager());
        ASSERT_NE(a->GetPrefabManager(), nullptr);
        const auto* registries = table.Find<WorldComponentRegistries>();
        ASSERT_NE(registries, nullptr);
        EXPECT_EQ(registries->registries, &app.registries);
        const auto* parent = table.Find<WorldParentResourceContext>();
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(parent->context, a->CreateParams().parentResourceContext);

        // The entities are made in turn by A, B and A again. Rising ids across the three show that
        // both worlds draw from one sequence, so an id from one world does not turn up again in
        // the other.
        const EntityID e1 = a->GetEntityManager()->CreateEntity();
        const EntityID e2 = b->GetEntityManager()->CreateEntity();
        const EntityID e3 = a->GetEntityManager()->CreateEntity();
        EXPECT_LT(e1, e2);
        EXPECT_LT(e2, e3);
    });
}

// The set is left empty, so a name the engine knows still has no manager. The id lookup answers -1
// and the manager lookup null. Callers that cast the id to uint32_t need a found name, since -1
// would become 4294967295.
TEST(WorldServices, NamesNoManagerRegisteredAreNotFound)
{
    ComponentRegistries registries;
    ComponentManagerSet set(&registries);
    EXPECT_EQ(FindComponentId_MeshPath(set), -1);
    EXPECT_EQ(FindComponentManager_PhysicsSkeleton(set), nullptr);
}

TEST(WorldServices, SpatialModelAcceptsComponentsWithoutASymbolSource)
{
    RunAsMainTask(2, false, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        Entity::EntityManagerImpl& em = *world->GetEntityManager();
        const uint32_t model = uint32_t(FindComponentIdByName(*world->GetComponentManagers(), "SpatialModel"));
        SpatialModelSpec spec{"Rock"};
        const EntityID e = em.CreateEntity();
        // The null last field is the missing symbol source; the spec carries the name "Rock"
        // alone.
        const Entity::ComponentAddRequest request{model, &spec, nullptr};
        ASSERT_TRUE(em.AddComponentsToEntity(e, &request, 1, Entity::kNoToken));
        // The add is a request, so the component is looked for after the pending requests have
        // been processed. The accepted request alone does not show that the manager took the
        // entry.
        em.ProcessPendingRequests();
        EXPECT_TRUE(em.HasComponent(e, model));
    });
}

TEST(WorldServices, LevelOfDetailManagerOnlyWithUsableParameters)
{
    RunAsMainTask(2, false, [] {
        // The fields are the slot count and the default count. One zero in either is enough to
        // leave the manager out, as is a null pointer.
        const WorldLODParams usable{2, 1}, noSlots{0, 1}, noDefaults{3, 0};
        struct Case
        {
            const WorldLODParams* params;
            bool present;
        } cases[] = {{nullptr, false}, {&noSlots, false}, {&noDefaults, false}, {&usable, true}};
        for (const Case& c : cases)
        {
            WorldAppServices app;
            // Has to be set before SetUpWorld, which passes app.lod to the world's constructor.
            app.lod = c.params;
            auto world = SetUpWorld(app, "A");
            EXPECT_EQ(world->GetLODManager() != nullptr, c.present);
            // The service table has to agree with the getter in the absent case too: no manager
            // means no entry, not an entry for an unusable one.
            EXPECT_EQ(world->GetServiceTable().Get(WorldLODManager::kServiceTypeId) != nullptr, c.present);
            if (c.present)
            {
                EXPECT_EQ(world->GetLODManager()->Params().slotCount, c.params->slotCount);
                EXPECT_EQ(world->GetLODManager()->Params().defaultCount, c.params->defaultCount);
                world->Activate();
                EXPECT_TRUE(world->GetLODManager()->Enabled());
            }
        }
    });
}

TEST(WorldServices, PausedWorldLevelGivesZeroScaledStepsAndKeepsRealSteps)
{
    RunAsMainTask(2, false, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        // Requested before SetFrameTime, and the steps below are read after it. The second half of
        // the test does the same: change the pause, set the frame time again, then read.
        app.pause.AddRequest(PauseLevel::World, 0.0f, PauseChannel::All);
        world->SetFrameTime(1.0f / 30.0f, 33333333);
        EXPECT_EQ(world->WorldTimeScale(), 0.0f);
        const ComponentManagerSet& set = *world->GetComponentManagers();
        // Goes through the whole set, so a newly added manager that misses the frame time shows up
        // here by name. The scaled steps are zero in both units while the real steps keep the 1/30
        // s that was passed in.
        for (uint32_t id = 0; id < set.ManagerCount(); ++id)
        {
            const ComponentManagerBase* m = set.Manager(id);
            EXPECT_EQ(m->TimeStep(), 0.0f) << m->GetName().CStr();
            EXPECT_EQ(m->TimeStepNs(), 0) << m->GetName().CStr();
            EXPECT_EQ(m->RealTimeStep(), 1.0f / 30.0f);
            EXPECT_EQ(m->RealTimeStepNs(), 33333333);
        }
        // Removed with the same level, scale and channel it was added with, so the half-speed
        // request that follows stands alone. If the zero request stayed, the expected step of 0.05
        // s could not come out.
        app.pause.RemoveRequest(PauseLevel::World, 0.0f, PauseChannel::All);
        app.pause.AddRequest(PauseLevel::World, 0.5f, PauseChannel::All);
        // The nanosecond step goes through float seconds: 0.1 s scales to 50000001 ns.
        world->SetFrameTime(0.1f, 100000000);
        EXPECT_EQ(set.Manager(0)->TimeStep(), 0.1f * 0.5f);
        // 0.1f * 0.5f is 0.050000000745 s, or 50000000.745 ns. The nearest whole number is
        // 50000001; cutting off the fraction would give 50000000.
        EXPECT_EQ(set.Manager(0)->TimeStepNs(), 50000001);
    });
}

// A world's saves write through the file layer's scratch folder.
class WorldSaves : public FilesTest
{
};

// One entity reference: written on save, mapped to the loading world's new entity on load.
class EntityClient final : public Serialisation::WorldSerialisationClient
{
public:
    // The id goes through the writer's table instead of being written as it is, because the
    // loading world gives the entity a new id. Load has to read the same 32 bits back and map them
    // through the reader's table.
    void Save(Serialisation::Writer& w) override { w.WriteUInt(w.GetEntityIDTable()->SaveEntityID(entity), 32); }
    bool AcceptsOlderVersion(uint32_t) override { return false; }
    void Load(Serialisation::Reader& r, uint32_t) override { loaded = r.GetEntityIDs()->LoadEntityID(r.ReadUInt(32)); }
    EntityID entity = 0;
    // Starts at 0 so that the test can tell a load that ran from one that never reached this
    // client.
    EntityID loaded = 0;
};

TEST_F(WorldSaves, SaveRequestsRunOnlyWhileActivatingOrActive)
{
    RunAsMainTask(4, true, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        Serialisation::WorldSaveRequests* saves = world->GetSaveRequests();
        ASSERT_NE(saves, nullptr);
        EXPECT_EQ(world->GetUndoManager(), nullptr);
        // The rows are one walk of a single world through its states. Each change starts from the
        // state the row before left, so rows cannot be reordered or dropped on their own. A
        // deactivation that is merely requested leaves the world active, and saves still run until
        // TryDeactivate succeeds.
        struct Step
        {
            // A plain function pointer, so the lambdas below capture nothing and get the world as
            // their argument.
            void (*change)(World&);
            uint32_t state;
            bool saves;
        } steps[] = {
            {[](World&) {}, kWorldInactive, false},
            {[](World& w) { w.Activate(); }, kWorldActivating, true},
            {[](World& w) { w.CompleteActivation(); }, kWorldActive, true},
            {[](World& w) { w.RequestDeactivation(false); }, kWorldActive, true},
            {[](World& w) { EXPECT_TRUE(w.TryDeactivate()); }, kWorldDeactivating, false},
            {[](World& w) { w.CompleteDeactivation(); }, kWorldInactive, false},
        };
        for (const Step& s : steps)
        {
            s.change(*world);
            EXPECT_EQ(world->State(), s.state);
            // Without this the result of the previous row's save would still be there, and a row
            // in which no save may run would appear to have completed one.
            saves->ClearOutcome();
            saves->RequestSave(fStringA("\\Scratch\\park.sav"));
            EXPECT_TRUE(RunWorldFrame(*world));
            // In the rows without saves both the completion and the result have to stay false
            // after a full frame: the request is held back, not failed. In the others one frame is
            // enough to write the file.
            EXPECT_EQ(saves->IsCompleted(), s.saves) << "state " << s.state;
            EXPECT_EQ(saves->GetResult(), s.saves) << saves->GetErrorText().CStr();
        }
        // Counted over the whole walk, these show that the game's own frame work ran in the active
        // as well as the inactive states.
        EXPECT_GT(world->activeFrames.load(), 0);
        EXPECT_GT(world->inactiveFrames.load(), 0);
    });
}

TEST_F(WorldSaves, RequestedSaveWaitsForTheUndoOperationThenWritesTheWorld)
{
    RunAsMainTask(4, true, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A", true);
        UndoManager* undo = world->GetUndoManager();
        ASSERT_NE(undo, nullptr);
        const WorldServiceTable& table = world->GetServiceTable();
        EXPECT_EQ(table.Get(UndoManager::ServiceTypeId()), undo);
        EXPECT_EQ(table.Get(Serialisation::WorldSaveRequests::ServiceTypeId()), world->GetSaveRequests());
        Serialisation::WorldSerialisation* registry = world->GetSerialisation();
        ASSERT_EQ(table.Get(Serialisation::WorldSerialisation::ServiceTypeId()), registry);

        EntityClient client;
        client.entity = world->GetEntityManager()->CreateEntity();
        // The registry is given the address of a local. The client is declared after the world and
        // so dies before it, which is why the test unregisters it at the end.
        registry->RegisterClient("client", 1, &client);
        world->Activate();
        world->CompleteActivation();

        std::vector<std::string> log;
        TestOperationRef op(new TestOperation(&log, "edit", 2));
        // A previewed change keeps the undo manager busy, which is the condition the save has to
        // wait for. The check that follows makes sure the wait is really being tested.
        undo->PreviewChangeList(op.Get());
        ASSERT_TRUE(undo->IsBusy());
        Serialisation::WorldSaveRequests* saves = world->GetSaveRequests();
        saves->RequestSave(fStringA("\\Scratch\\park.sav"));
        EXPECT_TRUE(RunWorldFrame(*world));
        EXPECT_FALSE(saves->IsCompleted());
        // Still pending, not dropped: the frame saw the busy undo manager and left the request for
        // a later one.
        EXPECT_TRUE(saves->IsSavePending());

        while (undo->IsBusy())
            undo->Update();
        // No second RequestSave is made. The request from before the wait is carried out by the
        // first frame that finds the undo manager idle.
        EXPECT_TRUE(RunWorldFrame(*world));
        ASSERT_TRUE(saves->IsCompleted());
        EXPECT_TRUE(saves->GetResult()) << saves->GetErrorText().CStr();

        // Loading makes a new entity through the world's entity manager.
        ASSERT_TRUE(registry->LoadWorldFromFile(fStringA("\\Scratch\\park.sav")));
        EXPECT_NE(client.loaded, 0u);
        // The saved entity still exists in this world, so the loaded reference must lead to a new
        // one. The same id would mean that the number was read back without being mapped.
        EXPECT_NE(client.loaded, client.entity);
        EXPECT_TRUE(world->GetEntityManager()->EntityExists(client.loaded));
        registry->UnregisterClient("client");
    });
}

TEST(WorldServices, WorldWithFrameTasksDisabledRaisesNoCounterAndRunsNothing)
{
    RunAsMainTask(2, true, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        WorldStepQueue unload;
        world->BeginUnload(unload);
        // Runs the unload up to the step that stops the managers and leaves that step at the
        // front; the line after the loop runs it. Steps queued behind it stay for the end of the
        // test.
        while (!unload.IsEmpty() && unload.Front().name != fStringA("World::UnloadStopManagers"))
            unload.RunPhase(unload.Front().phase, nullptr);
        unload.RunPhase(0, nullptr);
        // Fatal, because the rest of the test has meaning only once the frame tasks are off.
        ASSERT_FALSE(world->FrameTasksEnabled());
        FrameGates gates;
        world->AddFrameGateUsers(gates);
        EXPECT_EQ(gates.gate[8].Get(), 0);
        // Compared with itself instead of with zero, so that frames counted earlier in the unload
        // do not matter.
        const int frames = world->unloadingFrames.load();
        // Called directly instead of through DriveFrameGates: the world has raised no counter, so
        // there is nothing to drive, and the frame must not start work that would signal one.
        world->RunFrame(0.1f);
        EXPECT_EQ(world->unloadingFrames.load(), frames);
        // Finishes the unload, so the world is not destroyed halfway through it, and shows that a
        // frame run in between does not upset the remaining steps.
        while (!unload.IsEmpty())
            unload.RunPhase(unload.Front().phase, nullptr);
        EXPECT_EQ(world->State(), uint32_t(kWorldUnloaded));
    });
}

TEST(WorldServices, TimersInAnActiveWorldFireFromTheScaledFrameStep)
{
    RunAsMainTask(4, true, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        world->Activate();
        world->CompleteActivation();
        auto* timers = static_cast<TriggerTimerComponentManager*>(world->FindComponentManager("TriggerTimer"));
        // A delay of 0.25 s against frames of 0.1 s. The frame that delivers the start does not
        // count, so the timer stands at 0.1 and 0.2 after the second and third frames and passes
        // 0.25 in the fourth.
        TriggerTimerEntry entry{"Go", "Done", "Halt", 0.25f, 0};
        TriggerTimerSpec spec{&entry, 1};
        Entity::NativeAddBatch batch;
        // Entity 42 is never made by the entity manager. The timer's manager is called directly,
        // and the triggers below use the same number, which is what ties them to this entry.
        batch.PushBack({42, &spec});
        ASSERT_TRUE(timers->AddComponentsToEntities(batch, nullptr));
        Messaging::Triggers::Manager& triggers = *world->GetTriggers();
        int fired = 0;
        auto count = Messaging::Triggers::MakeCallable([&fired](int64_t) { ++fired; });
        // The sides are mirrored: what the timer sends, "Done", is an input for the test, and what
        // the timer listens for, "Go", is an output. The callable is registered by address, so it
        // has to stay alive while the frames run.
        triggers.RegisterTriggerInput(42, "Done", &count);
        triggers.SubmitTrigger(triggers.RegisterTriggerOutput(42, "Go"));
        ASSERT_TRUE(RunWorldFrame(*world, 0.1f));  // the start is delivered; the countdown begins
        ASSERT_TRUE(RunWorldFrame(*world, 0.1f));
        ASSERT_TRUE(RunWorldFrame(*world, 0.1f));
        EXPECT_EQ(fired, 0);
        ASSERT_TRUE(RunWorldFrame(*world, 0.1f));
        EXPECT_EQ(fired, 1);
    });
}

TEST(PhysicsShapes, FactoriesFillTheShapeHeaderAndTheKindsDimensions)
{
    PhysicsShapeComponentManager box("PhysicsBoxShape", PhysicsShapeKind::Box);
    PhysicsBoxShapeSpec spec{{1.0f, 2.0f, 3.0f}};
    // The caller owns the shape that CreateShape returns, hence the unique_ptr.
    std::unique_ptr<PhysicsShape> shape(box.CreateShape(&spec));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, PhysicsShapeKind::Box);
    EXPECT_EQ(shape->count, 1u);
    EXPECT_EQ(shape->mask, 0x1fffffffu);
    EXPECT_EQ(shape->flags & 1u, 1u);
    // The spec holds half extents and the shape full ones: 1, 2, 3 become 2, 4, 6.
    EXPECT_EQ(shape->size.X(), 2.0f);
    EXPECT_EQ(shape->size.Y(), 4.0f);
    EXPECT_EQ(shape->size.Z(), 6.0f);
    PhysicsSpeedTreeShapeComponentManager trees;
    // A missing spec gives no shape; callers of CreateShape have to expect null.
    EXPECT_EQ(trees.CreateShape(nullptr), nullptr);
}

TEST(WorldServices, SpatialEntriesFollowTheirTransformsThroughTheFrameGraph)
{
    RunAsMainTask(4, true, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        world->Activate();
        world->CompleteActivation();
        auto* transforms = world->GetTransformManager();
        auto* database = static_cast<SpatialDatabase*>(world->FindComponentManager("SpatialDatabase"));
        auto* spheres = static_cast<SpatialSphereManager*>(world->FindComponentManager("SpatialSphere"));
        const EntityID e = world->GetEntityManager()->CreateEntity();
        TransformSpec at;
        ASSERT_TRUE(transforms->AddComponentToEntity(e, at, nullptr));
        SpatialSphereSpec sphere{1.0f};
        SpatialDatabaseSpec entry{5, 1};
        Entity::NativeAddBatch a, b;
        a.PushBack({e, &sphere});
        b.PushBack({e, &entry});
        ASSERT_TRUE(spheres->AddComponentsToEntities(a, nullptr));
        ASSERT_TRUE(database->AddComponentsToEntities(b, nullptr));
        ASSERT_TRUE(RunWorldFrame(*world));
        // Taken after the first frame, so that the entry's own creation is already counted and a
        // later rise comes from the move.
        const uint64_t changes = database->ChangeCount();

        // The database asks for its subset in its own task, which no counter orders before the
        // transform manager's dispatch: a request that comes late is served by the next frame's.
        fTransformQ moved{fQuaternion::Identity(), fVector3(5.0f, 0.0f, 0.0f, 0.0f)};
        transforms->SetLocalTransform(e, moved);
        ASSERT_TRUE(RunWorldFrame(*world));
        ASSERT_TRUE(RunWorldFrame(*world));
        EXPECT_GT(database->ChangeCount(), changes);
        SpatialPointQuery q(SpatialQuery_Point, 0xFFFF);
        // The sphere has radius 1. Once it has followed its transform to x = 5, the point at 5.5
        // is half a unit from its centre and inside. Had it stayed at the origin, the point would
        // be 4.5 units outside and the query would find nothing.
        q.point = fVector4(5.5f, 0.0f, 0.0f, 0.0f);
        database->Query(q);
        // Fatal, so the first hit is not read from an empty list.
        ASSERT_EQ(q.hits.Count(), 1u);
        EXPECT_EQ(q.hits[0].entity, e);
    });
}

TEST(WorldServices, FlocksWithProbesStepThroughTheFrameGraphAndUnloadWithTheirWorld)
{
    RunAsMainTask(4, true, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        world->Activate();
        world->CompleteActivation();
        auto* boids = static_cast<BoidFlockManager*>(world->FindComponentManager("BoidFlock"));
        ASSERT_NE(boids, nullptr);
        const EntityID e = world->GetEntityManager()->CreateEntity();
        TransformSpec at;
        ASSERT_TRUE(world->GetTransformManager()->AddComponentToEntity(e, at, nullptr));
        // The braces zero the whole spec, so a field not set below is 0 and not a leftover value.
        BoidFlockSpec spec{};
        spec.BoidPrefab = "Fish";
        spec.Extents[0] = spec.Extents[2] = 10.0f;
        spec.Extents[1] = 4.0f;
        spec.BoidCount = 24;
        spec.Type = Fish;
        spec.NeighbourDistanceSq = 4.0f;
        spec.MaxSpeed = 2.0f;
        spec.Acceleration = 1.0f;
        spec.MaxTurnRate = 3.0f;
        spec.ContainWeight = spec.SeparationWeight = spec.AlignmentWeight = spec.CohesionWeight = 1.0f;
        spec.ProbeRate = 0.5f;
        spec.UseProbes = 1;
        spec.UseGrid = 1;
        spec.GridCellTarget = 8;
        Entity::NativeAddBatch batch;
        batch.PushBack({e, &spec});
        ASSERT_TRUE(boids->AddComponentsToEntities(batch, nullptr));
        // The world has no probe runner yet: the flock's probes are set up and none is run.
        for (int frame = 0; frame < 20; ++frame)
            ASSERT_TRUE(RunWorldFrame(*world)) << "frame " << frame;
        // Flocks are looked up by entity and type together, so the type has to match the one in
        // the spec.
        const BoidFlockData* flock = boids->FindFlock(e, Fish);
        ASSERT_NE(flock, nullptr);
        EXPECT_EQ(flock->Boids.Count(), 24u);
        // The grid keeps one cell entry for each boid, so its count has to equal the flock's 24.
        // It is filled while frames run, which is why this is read after the loop.
        EXPECT_EQ(flock->Grid.CellOf.Count(), 24u) << "the grid was rebuilt in the world's frames";
    });
}

// The probes read the boids' world transforms, so they go out only after the transform manager
// has taken the frame's changes: with one worker the flock's task is picked first and, without
// the wait for the transform gate, would issue them while the flock's move is still pending.
TEST(WorldServices, BoidProbesGoOutAfterTheTransformManagerTookTheFramesChanges)
{
    RunAsMainTask(1, true, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        world->Activate();
        world->CompleteActivation();
        auto* boids = static_cast<BoidFlockManager*>(world->FindComponentManager("BoidFlock"));
        ASSERT_NE(boids, nullptr);
        TransformManager* transforms = world->GetTransformManager();
        const EntityID e = world->GetEntityManager()->CreateEntity();
        TransformSpec at;
        ASSERT_TRUE(transforms->AddComponentToEntity(e, at, nullptr));
        BoidFlockSpec spec{};
        spec.Extents[0] = spec.Extents[1] = spec.Extents[2] = 4.0f;
        spec.BoidCount = 8;
        spec.Type = Fish;
        spec.NeighbourDistanceSq = 4.0f;
        spec.MaxSpeed = spec.Acceleration = spec.MaxTurnRate = 1.0f;
        spec.ProbeRate = 1.0f;
        spec.UseProbes = 1;
        Entity::NativeAddBatch batch;
        batch.PushBack({e, &spec});
        ASSERT_TRUE(boids->AddComponentsToEntities(batch, nullptr));
        // What the hook needs, reached through its void pointer. The hook adds to the vector from
        // inside the frame without a lock, and the test reads it after the last frame is done.
        struct Seen
        {
            TransformManager* transforms;
            std::vector<uint64_t> pending;
        } seen{transforms, {}};
        boids->SetProbeIssueHook([](void* p) {
            auto* s = static_cast<Seen*>(p);
            s->pending.push_back(s->transforms->PendingDirtyCount());
        }, &seen);
        for (int frame = 0; frame < 10; ++frame)
        {
            transforms->SetLocalTransform(e, {fQuaternion::Identity(), fVector3(float(frame), 0.0f, 0.0f, 0.0f)});
            // Shows that each frame begins with a change still waiting. Without this, the zeros
            // checked at the end could simply mean that nothing had been moved. It holds for frame
            // 0 as well, where the position set is the origin.
            ASSERT_GT(transforms->PendingDirtyCount(), 0u);
            ASSERT_TRUE(RunWorldFrame(*world)) << "frame " << frame;
        }
        // Cleared before "seen" goes out of scope. The world was declared earlier and so outlives
        // it, and its manager must not keep the address.
        boids->SetProbeIssueHook(nullptr, nullptr);
        // One issue of probes for each of the ten frames. The exact count keeps the loop below
        // from passing on an empty list.
        ASSERT_EQ(seen.pending.size(), 10u);
        for (size_t i = 0; i < seen.pending.size(); ++i)
            EXPECT_EQ(seen.pending[i], 0u) << "frame " << i;
    });
}

// Both records name entity 7 within one batch. The add still succeeds, so a duplicate is ignored,
// not treated as an error, and the half extent stays 1 instead of becoming 2.
TEST(SpatialShapes, AnEntityKeepsItsFirstRecord)
{
    ComponentRegistries registries;
    SpatialBoxManager boxes("SpatialBox");
    SpatialBoxSpec first{{1.0f, 1.0f, 1.0f}}, second{{2.0f, 2.0f, 2.0f}};
    Entity::NativeAddBatch batch;
    batch.PushBack({7, &first});
    batch.PushBack({7, &second});
    ASSERT_TRUE(boxes.AddComponentsToEntities(batch, nullptr));
    ASSERT_NE(boxes.Find(7), nullptr);
    EXPECT_EQ(boxes.Find(7)->halfExtents.X(), 1.0f);
}

TEST(WorldUnload, ScriptCollectionWaitsForThreeCyclesAcrossTheCountersWrap)
{
    // The number of calls includes the one that succeeds: 3 means two refusals and then a success.
    // The last start value is so close to the limit that three more cycles do not fit in an
    // int32_t, so a plain "greater than start + 3" would break there. The wait then takes two
    // calls longer but still ends.
    struct Case
    {
        int32_t cycles;
        int calls;
    } cases[] = {{100, 3}, {-5, 3}, {INT32_MAX - 1, 5}};
    for (const Case& c : cases)
    {
        WorldAppServices app;
        app.script.cycles = c.cycles;
        TestGameWorld world(app.Params("A"));
        QueuedStep step;
        // The same step object goes to the release and to each wait after it, as it would in the
        // unload queue, so whatever the release notes in it is there for the waits.
        ASSERT_TRUE(world.UnloadReleaseScript(step));
        // Starts at 1 because the loop body counts the refused calls and not the final successful
        // one. The limit of 10 makes a wait that never ends fail the comparison instead of
        // hanging.
        int calls = 1;
        while (!world.UnloadWaitForScriptCollection(step) && calls < 10)
            ++calls;
        EXPECT_EQ(calls, c.calls) << "from " << c.cycles;
    }
}

namespace
{
// Records request ids in the order they arrive. The lock lets a delivery come from another thread
// than the one asking for the count, which matters for the check that nothing arrives before the
// frame.
class CollectingListener final : public PathRequestListener
{
public:
    void OnPathRequestComplete(int32_t id, fSharedHandle<PathRequestResult>&) override
    {
        std::lock_guard<std::mutex> hold(lock);
        ids.push_back(id);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return ids.size();
    }
    std::mutex lock;
    std::vector<int32_t> ids;
};
} // namespace

TEST(WorldServices, TheActiveFrameDeliversThePathFindersResultsInOrder)
{
    RunAsMainTask(4, true, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        auto* finder = dynamic_cast<PathFinderComponentManager*>(world->FindComponentManager("PathFinder"));
        ASSERT_NE(finder, nullptr);
        EXPECT_NE(dynamic_cast<MeshPathComponentManager*>(world->FindComponentManager("MeshPath")), nullptr);
        world->Activate();
        world->CompleteActivation();
        CollectingListener listener;
        // Entity 5 has no graph: each request completes at once and waits for the frame.
        for (int i = 0; i < 3; ++i)
            PathFinder::QueueRequest(*finder, 5, &listener, fSharedHandle<PathRequest>::Make(new PathRequest));
        // Yields so that the workers can get on with the requests. Waiting for the queue's own
        // count, not the listener's, separates a finished request from a delivered one: delivery
        // needs a frame, and none has run yet.
        while (finder->Queue(PathQueue_FindPaths).CompletedCount() < 3)
            TaskScheduler::Yield();
        EXPECT_EQ(listener.Count(), 0u) << "results wait for the world's frame";
        ASSERT_TRUE(RunWorldFrame(*world));
        // Ids are given out from 0 in the order of the requests, and the results have to come in
        // that order even though several workers may have completed them. The list is read without
        // the lock because the frame is over.
        EXPECT_EQ(listener.ids, (std::vector<int32_t>{0, 1, 2}));
        ASSERT_TRUE(RunWorldFrame(*world));
        // The second frame must add nothing, so a result leaves the queue when it is delivered.
        EXPECT_EQ(listener.Count(), 3u) << "each result is delivered once";
    });
}

TEST(WorldServices, NamesAndPathsComeFromTheEntityNameComponent)
{
    RunAsMainTask(2, false, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        Entity::EntityManagerImpl& em = *world->GetEntityManager();
        ComponentManagerSet& set = *world->GetComponentManagers();
        const uint32_t transform = uint32_t(FindComponentIdByName(set, "Transform"));
        const uint32_t name = uint32_t(FindComponentIdByName(set, "EntityName"));
        // The spec of the name component as the test builds it: a block holding one text pointer.
        // Requests carry specs as untyped pointers, so its layout has to match what the manager
        // reads, and the compiler does not check that.
        struct NameBlock
        {
            const char* text;
        };
        static const NameBlock parkName{"park"}, rideName{"ride"};
        TransformSpec parkTransform, rideTransform;
        // Both entities and their components are entered under one lock and processed together
        // after it is released.
        em.Lock();
        const EntityID park = em.CreateEntity();
        const EntityID ride = em.CreateEntity();
        // The request stores the address of the spec, and the parent's id is known only after
        // CreateEntity, so the parent is filled in here, before the request is handed over.
        rideTransform.parent = park;
        const Entity::ComponentAddRequest parkAdds[] = {{transform, &parkTransform, nullptr}, {name, &parkName, nullptr}};
        const Entity::ComponentAddRequest rideAdds[] = {{transform, &rideTransform, nullptr}, {name, &rideName, nullptr}};
        ASSERT_TRUE(em.AddComponentsToEntity(park, parkAdds, 2, Entity::kNoToken));
        ASSERT_TRUE(em.AddComponentsToEntity(ride, rideAdds, 2, Entity::kNoToken));
        em.Unlock();
        em.ProcessPendingRequests();
        // With no entity to start from, the path begins at the top level. Given an entity, it is
        // followed from there, so ".." on the ride leads to its parent.
        EXPECT_EQ(world->FindEntityByPath(kNoEntity, "park/ride"), ride);
        EXPECT_EQ(world->FindEntityByPath(ride, ".."), park);
        EXPECT_STREQ(world->GetEntityName(ride).CStr(), "ride");
        EXPECT_STREQ(world->GetEntityPath(ride).CStr(), "park/ride");
        EXPECT_STREQ(world->GetEntityName(999999).CStr(), "999999");  // no name: the id
    });
}

TEST(WorldServices, BoneFollowersFindTheirSkeletonThroughTheWorldsEntityPaths)
{
    // Without the animation side there is no skeleton to read: a follower whose path names an
    // entity is added and keeps its transform; one whose path names nothing is refused.
    RunAsMainTask(2, false, [] {
        WorldAppServices app;
        auto world = SetUpWorld(app, "A");
        Entity::EntityManagerImpl& em = *world->GetEntityManager();
        ComponentManagerSet& set = *world->GetComponentManagers();
        const uint32_t transform = uint32_t(FindComponentIdByName(set, "Transform"));
        const uint32_t name = uint32_t(FindComponentIdByName(set, "EntityName"));
        const uint32_t skeleton = uint32_t(FindComponentIdByName(set, "ModelSkeleton"));
        const uint32_t bone = uint32_t(FindComponentId_BoneTransform(set));
        auto* bones = static_cast<BoneTransformComponentManager*>(set.Manager(bone));
        struct NameBlock
        {
            const char* text;
        };
        static const NameBlock rigName{"rig"}, foundName{"found"}, lostName{"lost"};
        // The first text names the bone, the second is a path from the follower itself: ".."
        // reaches the rig, its parent, while "nowhere" leads to no entity.
        static const BoneTransformSpec toParent{"Hand", ".."}, toNothing{"Hand", "nowhere"};
        TransformSpec rigTransform, foundTransform, lostTransform;
        foundTransform.position = fVector3(1.0f, 2.0f, 3.0f);
        em.Lock();
        const EntityID rig = em.CreateEntity();
        const EntityID found = em.CreateEntity();
        const EntityID lost = em.CreateEntity();
        foundTransform.parent = rig;
        lostTransform.parent = rig;
        // The rig gets a skeleton component with no spec. The follower's path can therefore be
        // resolved to an entity, although there is no pose to read from it.
        const Entity::ComponentAddRequest rigAdds[] = {
            {transform, &rigTransform, nullptr}, {name, &rigName, nullptr}, {skeleton, nullptr, nullptr}};
        const Entity::ComponentAddRequest foundAdds[] = {
            {transform, &foundTransform, nullptr}, {name, &foundName, nullptr}, {bone, &toParent, nullptr}};
        const Entity::ComponentAddRequest lostAdds[] = {
            {transform, &lostTransform, nullptr}, {name, &lostName, nullptr}, {bone, &toNothing, nullptr}};
        ASSERT_TRUE(em.AddComponentsToEntity(rig, rigAdds, 3, Entity::kNoToken));
        ASSERT_TRUE(em.AddComponentsToEntity(found, foundAdds, 3, Entity::kNoToken));
        ASSERT_TRUE(em.AddComponentsToEntity(lost, lostAdds, 3, Entity::kNoToken));
        em.Unlock();
        // Processes several rounds before looking at the result, so that the checks see the
        // settled outcome of the additions and not a state in between.
        for (int i = 0; i < 4; ++i)
            em.ProcessPendingRequests();
        EXPECT_TRUE(em.HasComponent(found, bone));
        EXPECT_FALSE(em.HasComponent(lost, bone));
        // The refusal stays with the one component: the entity and its other entries from the same
        // request remain.
        EXPECT_TRUE(em.HasComponent(lost, name)) << "only the unresolvable follower's own entry fails";
        // The follower was accepted but counts as neither animated nor baked, as there is no
        // skeleton data to drive it.
        EXPECT_EQ(bones->AnimatedCount() + bones->BakedCount(), 0u);
        TransformManager& transforms = *world->GetTransformManager();
        // Two steps lead to the data: the entity gives a transform id, and the id gives the slot
        // that LocalTransformAt reads. An id must not be used as a slot directly.
        const fTransformQ* local = transforms.LocalTransformAt(transforms.SlotOfId(transforms.GetTransformIndex(found)));
        ASSERT_NE(local, nullptr);
        // Still the position from the spec, so a follower without a pose does not have its
        // transform overwritten.
        EXPECT_EQ(local->position.X(), 1.0f);
        EXPECT_EQ(local->position.Z(), 3.0f);
    });
}
