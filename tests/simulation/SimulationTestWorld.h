// A headless world for the simulation's managers: messaging, a Transform manager, the spatial shape
// managers and the database, flocks, the path finder and its graph components, with fakes of the
// model, tree, prefab, layer and probe services.
#pragma once

#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "simulation/SimulationWorld.h"
#include "simulation/boids/BakedAnimationPlayer.h"
#include "simulation/boids/BoidFlockManager.h"
#include "simulation/boids/FleeSphereManager.h"
#include "simulation/pathfinding/MeshPathComponentManager.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"
#include "simulation/physics/RayProbe.h"
#include "simulation/physics/fCollisionShape.h"
#include "simulation/physics/PhysicsDescription.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "simulation/spatial/SpatialSpeedTreeShapeComponentManager.h"
#include "simulation/spatial/SpatialVolumeChangedMessage.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

// Rays against a ground plane (layer 1) and a wall x = wallX (layer 2); may dawdle to keep probes
// in flight.
class FakeProbeRunner final : public fPhysics::ProbeRunner
{
public:
    // Fills in each probe on its own, trying the ground first and the wall only when hitCount is
    // still zero. hitCount is not cleared here, so a probe must arrive with it at 0 for the wall
    // to be tried.
    void RunProbes(fPhysics::RayProbe* first, uint64_t count, size_t stride) override
    {
        // The delay comes once per call, before any probe is written, so the whole batch stays
        // unanswered while it lasts.
        if (dawdleMicroseconds)
            std::this_thread::sleep_for(std::chrono::microseconds(dawdleMicroseconds));
        for (uint64_t i = 0; i < count; ++i)
        {
            // The step is stride bytes, not sizeof(RayProbe), so probes may sit inside larger
            // records.
            auto* p = reinterpret_cast<fPhysics::RayProbe*>(reinterpret_cast<char*>(first) + i * stride);
            // Set for hits and misses alike; hitCount tells them apart.
            p->status = 1;
            const float oy = p->origin.Y(), dy = p->direction.Y();
            if ((p->collisionMask & 1) && dy < 0.0f)
            {
                // From y = 2 with dy = -1 and the ground at -8, t = (-8 - 2) / -1 = 10, a hit if
                // the length is at least 10. From y = -10, t is -2 and is rejected. The test dy <
                // 0 above also keeps the divisor from being zero.
                const float t = (groundY - oy) / dy;
                if (t >= 0.0f && t <= p->length)
                    Hit(*p, t, fVector4(0.0f, 1.0f, 0.0f, 0.0f), &ground);
            }
            const float ox = p->origin.X(), dx = p->direction.X();
            // A ground hit settles the probe, even where the wall is nearer along the ray.
            if (!p->hitCount && (p->collisionMask & 2) && dx > 0.0f)
            {
                const float t = (wallX - ox) / dx;
                if (t >= 0.0f && t <= p->length)
                    Hit(*p, t, fVector4(-1.0f, 0.0f, 0.0f, 0.0f), &wall);
            }
        }
        // Counted after the results are written, so a thread that sees the new count also sees the
        // results of that run.
        runs.fetch_add(1);
    }
    // Writes a single result, so p.results must point to room for at least one. t is measured in
    // lengths of the direction vector, so the stored distance is a true length only for a unit
    // direction.
    static void Hit(fPhysics::RayProbe& p, float t, const fVector4& normal, const fPhysics::Body* body)
    {
        p.hitCount = 1;
        p.resultCount = 1;
        p.results->position = fVector4(p.origin.m + p.direction.m * fLane::Splat(t));
        p.results->normal = normal;
        p.results->body = body;
        p.results->distance = t;
    }

    float groundY = -8.0f;
    // So far away that ordinary rays miss it; a test that needs the wall moves it closer.
    float wallX = 1.0e9f;
    // Results hold pointers to these two bodies, so they are valid only as long as the runner
    // lives.
    fPhysics::Body ground{1};
    fPhysics::Body wall{2};
    int dawdleMicroseconds = 0;
    std::atomic<int> runs{0};
};

// Records plays; proportions advance by a step each query so that animations wrap.
class FakeAnimations final : public BakedAnimationPlayer
{
public:
    // The entity id itself serves as the instance, so every entity appears to have an animation
    // and no set-up is needed.
    int32_t FindInstance(EntityID entity) override { return int32_t(entity); }
    void Play(int32_t instance, const char* name) override
    {
        std::lock_guard<std::mutex> hold(lock);
        ++plays[name];
        proportion[instance] = 0.0f;
    }
    // Progress depends on the number of queries, not on time. After Play the first query gives
    // 0.1, and the tenth reaches 1 and gives 0 instead. An instance that was never played starts
    // from 0 as well.
    float Proportion(int32_t instance) override
    {
        std::lock_guard<std::mutex> hold(lock);
        float& p = proportion[instance];
        p += 0.1f;
        if (p >= 1.0f)
            p = 0.0f;
        return p;
    }
    int Plays(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(lock);
        // Asking for a name that was never played adds it to the map with a count of 0.
        return plays[name];
    }
    // Guards both maps below. They are public, so code that reads them directly while managers may
    // be running has to take it too.
    std::mutex lock;
    std::map<std::string, int> plays;
    std::map<int32_t, float> proportion;
};

// Owns the managers by value and is itself the world that six of them are given, so their requests
// for services come back to the overrides below. Tests steer those answers by filling the public
// maps and flags. The managers keep pointers into this object, so it must stay where it was built.
class SimulationTestWorld : public SimulationWorld
{
public:
    // Set-up goes in phases over all managers: construct and configure, hand over the world, then
    // Init and connect. When the first Init runs, every manager is already constructed and can be
    // found by name.
    SimulationTestWorld()
    {
        // Messaging is ready and stored in the context before the loop, because ConstructInWorld
        // receives that context.
        messaging.Init();
        context.messaging = &messaging;
        for (ComponentManagerBase* m : Managers())
        {
            m->ConstructInWorld(int32_t(registries.components.FindOrRegister(m->GetName().CStr())), &registries, context);
            m->Configure();
        }
        database.SetWorld(this);
        speedTreeShapes.SetWorld(this);
        boids.SetWorld(this);
        fleeSpheres.SetWorld(this);
        meshPaths.SetWorld(this);
        pointPaths.SetWorld(this);
        for (ComponentManagerBase* m : Managers())
        {
            m->Init(nullptr, nullptr, nullptr);
            m->ConnectMessageHandlers();
        }
    }
    // The managers are shut down here, while the messaging, registries and fake data are all still
    // alive. Changes posted during Shutdown are delivered before any manager disconnects its
    // handlers.
    virtual ~SimulationTestWorld()
    {
        for (ComponentManagerBase* m : Managers())
            m->Shutdown();
        DrainChanges();
        for (ComponentManagerBase* m : Managers())
            m->StopAndDisconnect();
    }

    // The one list behind set-up, tear-down and lookup by name: a manager left out of it would be
    // neither initialised nor found. Its order is the order of each phase, with transforms first
    // and the database after the shape managers.
    std::vector<ComponentManagerBase*> Managers()
    {
        return {&transforms, &boxes, &capsules, &hulls, &models, &speedTreeShapes, &spheres, &database, &fleeSpheres, &boids,
                &pathFinder, &meshPaths, &pointPaths};
    }

    TransformManager* GetTransformManager() override { return &transforms; }
    Messaging::Manager* GetMessaging() override { return &messaging; }
    ComponentManagerBase* FindComponentManager(const char* name) override
    {
        for (ComponentManagerBase* m : Managers())
            if (m->GetName() == fStringA(name))
                return m;
        return nullptr;
    }
    // The starting entity is ignored, so a path is just a key into the map. 0 means that nothing
    // was found.
    EntityID FindEntityByPath(EntityID from, const char* path) override
    {
        auto it = paths.find(std::string(path));
        return it == paths.end() ? 0 : it->second;
    }
    // The answer is the same for every entity. The pointer leads into a std::map, so adding other
    // models later does not move it.
    const fPhysics::PhysicsDescription* FindModelPhysics(EntityID, const char* name) override
    {
        auto it = models_.find(std::string(name));
        return it == models_.end() ? nullptr : &it->second;
    }
    bool GetTreeCollisionObjects(EntityID tree, const TreeCollisionObject** objects, uint64_t* count,
                                 float* scale) override
    {
        // For an unknown tree the outputs are left as the caller set them.
        auto it = trees.find(tree);
        if (it == trees.end())
            return false;
        // An empty list reads as an absent array, unless the tree has an array without objects.
        static const TreeCollisionObject kNoObject{};
        *objects = !it->second.empty() ? it->second.data() : treesWithEmptyArray.count(tree) ? &kNoObject : nullptr;
        *count = it->second.size();
        *scale = treeScale;
        return true;
    }
    // Boid entities are made at once (or only recorded, to stand for a prefab queue not yet run).
    EntityID QueueCreateEntity(const char*, EntityID parent, const fTransformQ& local) override
    {
        // The id is handed out before the entity has a transform. With createAtOnce off, the
        // caller holds an id whose entity appears only when CreateQueued is called. The prefab
        // name is ignored.
        const EntityID e = nextEntity++;
        queued.push_back({e, parent, local});
        if (createAtOnce)
            CreateQueued();
        return e;
    }
    void CreateQueued()
    {
        // Entities are made in the order they were queued, so a parent queued before its child
        // exists first.
        for (const auto& q : queued)
        {
            TransformSpec spec;
            spec.parent = q.parent;
            spec.orientation = q.local.orientation;
            spec.position = q.local.position;
            transforms.AddComponentToEntity(q.entity, spec, nullptr);
        }
        queued.clear();
    }
    // The bits are the ones RunProbes tests: {"Ground", "Obstacle"} gives 1 | 2 = 3, so such a
    // probe can hit both the plane and the wall. Unknown names add nothing.
    uint32_t CollisionLayerMask(const char* const* names, uint64_t count) override
    {
        uint32_t mask = 0;
        for (uint64_t i = 0; i < count; ++i)
            mask |= std::string(names[i]) == "Ground" ? 1u : std::string(names[i]) == "Obstacle" ? 2u : 0u;
        return mask;
    }
    fPhysics::ProbeRunner* GetProbeRunner() override { return &probes; }
    BakedAnimationPlayer* GetBakedAnimations() override { return &animations; }

    struct Queued
    {
        EntityID entity, parent;
        fTransformQ local;
    };
    std::vector<Queued> queued;
    // Starts high to stay clear of the small ids that tests pick by hand.
    EntityID nextEntity = 1000000;
    bool createAtOnce = true;
    // Declared before the managers and so destroyed after them, like the animations: the pointers
    // given out by the getters outlast their users.
    FakeProbeRunner probes;
    FakeAnimations animations;

    // A two-body model "model" (a box and a raised sphere) and the tree at path "tree" with two
    // collision objects: with them entities can take their shapes from all six sources.
    void AddShapeSourceFakes()
    {
        fakeBox.kind = fPhysics::ShapeKind_Box;
        fakeBox.size = fVector3(1.0f, 2.0f, 1.0f);
        fakeBall.kind = fPhysics::ShapeKind_Sphere;
        fakeBall.centre = fVector3(0.0f, 2.0f, 0.0f);
        fakeBall.radius = 0.7f;
        // The bodies point at the shape members, and the model entry points at this array; nothing
        // is allocated, so all of it lives as long as the world.
        fakeBodies[0] = {fIdentityTransform(), {1, 1, &fakeBox}};
        fakeBodies[1] = {fIdentityTransform(), {0, 1, &fakeBall}};
        models_["model"] = {2, fakeBodies};
        // Entity id 1 becomes the tree, and the path below leads to the same id, so a test that
        // calls this should not use 1 for anything else.
        trees[1] = {{{0, 0, 0}, {0, 0, 0}, 2.0f}, {{0, 0, 0}, {1, 8, 0}, 1.0f}};
        paths["tree"] = 1;
    }
    fPhysics::PhysicsShapeRecord fakeBox, fakeBall;
    fPhysics::PhysicsBody fakeBodies[2];

    // Adds a transform at t, then the given component with its specification.
    bool AddTransform(EntityID e, const fTransformQ& t)
    {
        TransformSpec spec;
        spec.orientation = t.orientation;
        spec.position = t.position;
        return transforms.AddComponentToEntity(e, spec, nullptr);
    }
    // Nothing here ties Spec to the manager, so the caller must pass the type that m expects. The
    // batch holds only the address of spec, which is enough for the length of the call.
    template <typename Spec>
    bool Add(ComponentManagerBase& m, EntityID e, const Spec& spec, fStringA* error = nullptr)
    {
        Entity::NativeAddBatch batch;
        batch.PushBack({e, &spec});
        return m.AddComponentsToEntities(batch, error);
    }
    // All rows go to the manager in a single call, unlike repeated calls of Add, so this is the
    // way to exercise its handling of a whole batch.
    template <typename Spec>
    bool AddMany(ComponentManagerBase& m, const std::vector<std::pair<EntityID, Spec>>& rows, fStringA* error = nullptr)
    {
        Entity::NativeAddBatch batch;
        // r has to be a reference: the batch stores the address of r.second, and a copy would be
        // gone before the call below.
        for (const auto& r : rows)
            batch.PushBack({r.first, &r.second});
        return m.AddComponentsToEntities(batch, error);
    }

    // The transform frame work and the database's frame task.
    void RunSpatialFrame()
    {
        // The same subset is requested and then updated. Its message is delivered before
        // UpdateMovedEntries, so the connected handlers have already run when the database does
        // its part of the frame.
        transforms.RequestSubset(5);
        transforms.UpdateBroadphase();
        transforms.UpdateSubset(5);
        messaging.GetQueue(messaging.FindType(TransformSubsetMessage::kCode)->typeIndex).DeliverImmediately();
        database.UpdateMovedEntries();
    }

    // Holds copies of the message's fields, so it can be kept after the message has been
    // delivered.
    struct Change
    {
        int32_t kind;
        fVector4 min, max;
        uint16_t categories;
    };
    // The 'svcm' messages posted since the last call, in order.
    std::vector<Change> DrainChanges()
    {
        // Copies the waiting messages first and delivers them afterwards, which empties the queue
        // for the next call. Delivery also runs the connected handlers, so draining is more than a
        // look at the queue.
        std::vector<Change> out;
        Messaging::Queue& q = messaging.GetQueue(messaging.FindType(SpatialVolumeChangedMessage::kCode)->typeIndex);
        for (Messaging::Message* m : q.WriteBuffer())
        {
            // The cast holds because the queue was chosen by this message's own type index.
            auto* c = static_cast<SpatialVolumeChangedMessage*>(m);
            out.push_back({c->kind, c->boundsMin, c->boundsMax, c->categories});
        }
        q.DeliverImmediately();
        return out;
    }

    // Order matters from here on: messaging is built from types.registry, so types comes first.
    // Members are destroyed in reverse, so the managers go before the registries and messaging
    // they were given.
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    Entity::ComponentManagerSetUpContext context;
    TransformManager transforms;
    SpatialBoxManager boxes{"SpatialBox"};
    SpatialCapsuleManager capsules{"SpatialCapsule"};
    SpatialConvexHullManager hulls{"SpatialConvexHull"};
    SpatialModelManager models{"SpatialModel"};
    SpatialSpeedTreeShapeComponentManager speedTreeShapes;
    SpatialSphereManager spheres{"SpatialSphere"};
    SpatialDatabase database;
    FleeSphereManager fleeSpheres;
    BoidFlockManager boids;
    PathFinderComponentManager pathFinder;
    MeshPathComponentManager meshPaths;
    PointPathComponentManager pointPaths;

    // Declared after the managers, so these maps are gone before the managers' own destructors
    // run. The managers can ask for them no later than the shutdown in the destructor's body.
    std::map<std::string, EntityID> paths;
    std::map<std::string, fPhysics::PhysicsDescription> models_;
    std::map<EntityID, std::vector<TreeCollisionObject>> trees;
    // Matters only for trees whose list in trees is empty: those named here report a non-null
    // array with a count of 0, the others a null one.
    std::set<EntityID> treesWithEmptyArray;
    // One scale is shared by all trees.
    float treeScale = 1.0f;
};
