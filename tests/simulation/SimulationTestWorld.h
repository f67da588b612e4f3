// A headless world for the simulation's managers: messaging, a Transform manager, the spatial shape
// managers and the database, with fakes of the model, tree, prefab, layer and probe services.
#pragma once

#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "simulation/SimulationWorld.h"
#include "simulation/physics/PhysicsDescription.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "simulation/spatial/SpatialSpeedTreeShapeComponentManager.h"
#include "simulation/spatial/SpatialVolumeChangedMessage.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <map>
#include <string>
#include <vector>

class SimulationTestWorld : public SimulationWorld
{
public:
    SimulationTestWorld()
    {
        messaging.Init();
        context.messaging = &messaging;
        for (ComponentManagerBase* m : Managers())
        {
            m->ConstructInWorld(int32_t(registries.components.FindOrRegister(m->GetName().CStr())), &registries, context);
            m->Configure();
        }
        database.SetWorld(this);
        speedTreeShapes.SetWorld(this);
        for (ComponentManagerBase* m : Managers())
        {
            m->Init(nullptr, nullptr, nullptr);
            m->ConnectMessageHandlers();
        }
    }
    virtual ~SimulationTestWorld()
    {
        for (ComponentManagerBase* m : Managers())
            m->Shutdown();
        DrainChanges();
        for (ComponentManagerBase* m : Managers())
            m->StopAndDisconnect();
    }

    std::vector<ComponentManagerBase*> Managers()
    {
        return {&transforms, &boxes, &capsules, &hulls, &models, &speedTreeShapes, &spheres, &database};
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
    EntityID FindEntityByPath(EntityID from, const char* path) override
    {
        auto it = paths.find(std::string(path));
        return it == paths.end() ? 0 : it->second;
    }
    const fPhysics::PhysicsDescription* FindModelPhysics(EntityID, const char* name) override
    {
        auto it = models_.find(std::string(name));
        return it == models_.end() ? nullptr : &it->second;
    }
    bool GetTreeCollisionObjects(EntityID tree, const TreeCollisionObject** objects, uint64_t* count,
                                 float* scale) override
    {
        auto it = trees.find(tree);
        if (it == trees.end())
            return false;
        *objects = it->second.empty() ? nullptr : it->second.data();
        *count = it->second.size();
        *scale = treeScale;
        return true;
    }
    EntityID QueueCreateEntity(const char*, EntityID, const fTransformQ&) override { return 0; }
    uint32_t CollisionLayerMask(const char* const*, uint64_t) override { return 0; }
    fPhysics::ProbeRunner* GetProbeRunner() override { return nullptr; }

    // Adds a transform at t, then the given component with its specification.
    bool AddTransform(EntityID e, const fTransformQ& t)
    {
        TransformSpec spec;
        spec.orientation = t.orientation;
        spec.position = t.position;
        return transforms.AddComponentToEntity(e, spec, nullptr);
    }
    template <typename Spec>
    bool Add(ComponentManagerBase& m, EntityID e, const Spec& spec, fStringA* error = nullptr)
    {
        Entity::NativeAddBatch batch;
        batch.PushBack({e, &spec});
        return m.AddComponentsToEntities(batch, error);
    }
    template <typename Spec>
    bool AddMany(ComponentManagerBase& m, const std::vector<std::pair<EntityID, Spec>>& rows, fStringA* error = nullptr)
    {
        Entity::NativeAddBatch batch;
        for (const auto& r : rows)
            batch.PushBack({r.first, &r.second});
        return m.AddComponentsToEntities(batch, error);
    }

    // The transform frame work and the database's frame task.
    void RunSpatialFrame()
    {
        transforms.RequestSubset(5);
        transforms.UpdateBroadphase();
        transforms.UpdateSubset(5);
        messaging.GetQueue(messaging.FindType(TransformSubsetMessage::kCode)->typeIndex).DeliverImmediately();
        database.UpdateMovedEntries();
    }

    struct Change
    {
        int32_t kind;
        fVector4 min, max;
        uint16_t categories;
    };
    // The 'svcm' messages posted since the last call, in order.
    std::vector<Change> DrainChanges()
    {
        std::vector<Change> out;
        Messaging::Queue& q = messaging.GetQueue(messaging.FindType(SpatialVolumeChangedMessage::kCode)->typeIndex);
        for (Messaging::Message* m : q.WriteBuffer())
        {
            auto* c = static_cast<SpatialVolumeChangedMessage*>(m);
            out.push_back({c->kind, c->boundsMin, c->boundsMax, c->categories});
        }
        q.DeliverImmediately();
        return out;
    }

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

    std::map<std::string, EntityID> paths;
    std::map<std::string, fPhysics::PhysicsDescription> models_;
    std::map<EntityID, std::vector<TreeCollisionObject>> trees;
    float treeScale = 1.0f;
};
