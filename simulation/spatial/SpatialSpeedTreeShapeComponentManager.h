// "SpatialSpeedTreeShape": a tree's collision spheres and capsules in the entity's space (metres),
// read from the tree integration when the component is added and kept until its removal.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>

class SimulationWorld;

struct SpatialSpeedTreeShapeSpec
{
    const char* treeEntityPath;
};

struct SpeedTreeSphere
{
    float x, y, z, radius;
};
struct SpeedTreeCapsule
{
    float start[3];
    float end[3];
    float radius;
};

struct SpeedTreeCollisionShapes
{
    fArray<SpeedTreeSphere> spheres;
    fArray<SpeedTreeCapsule> capsules;
};

class SpatialSpeedTreeShapeComponentManager final : public ComponentManagerBase
{
public:
    SpatialSpeedTreeShapeComponentManager();
    ~SpatialSpeedTreeShapeComponentManager() override;

    void SetWorld(SimulationWorld* world) { m_world = world; }
    void Configure() override;
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override;
    int64_t GetSpecSize() const override { return 8; }
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override;
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Tree units are feet with x mirrored: a' = (-e a.x, e a.y, e a.z) with e = 0.3048 x scale.
    bool ReadTreeCollisionObjects(EntityID tree, SpeedTreeCollisionShapes& out, fStringA* error);
    const SpeedTreeCollisionShapes* Find(EntityID e) const
    {
        SpeedTreeCollisionShapes* const* s = m_shapes.Find(e);
        return s ? *s : nullptr;
    }

private:
    EntityID TreeEntityOf(EntityID entity, const SpatialSpeedTreeShapeSpec& spec);

    fHashMap<EntityID, SpeedTreeCollisionShapes*> m_shapes;
    FeatureMask m_requiredFeatures;
    SimulationWorld* m_world = nullptr;
};
