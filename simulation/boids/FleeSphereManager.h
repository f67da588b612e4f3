// "FleeSphere": spheres that boids flee from. Each sphere keeps one last evaluated position per
// flock kind, so the three concurrent kind tasks never write the same value.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"

class SimulationWorld;
class TransformManager;

class FleeSphereManager final : public ComponentManagerBase
{
public:
    FleeSphereManager();
    ~FleeSphereManager() override;

    void SetWorld(SimulationWorld* world) { m_world = world; }
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override;
    int64_t GetSpecSize() const override { return 4; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Sum over the spheres of the flee steering for a boid at `position` (flock space) with
    // velocity `velocity`; updates the kind's last evaluated positions.
    fVector4 Flee(uint32_t kind, const fVector4& position, const fVector4& velocity, float maxSpeed, float dt,
                  const fVector4& flockPosition, const fVector4& flockOrientation);
    uint64_t Count() const { return m_rows.Count(); }

private:
    struct Row
    {
        EntityID entity;
        uint32_t transformIndex;
        fVector4 last[3];
        fVector4 radius;
    };
    fArray<Row> m_rows;
    fHashMap<EntityID, uint32_t> m_rowOf;
    TransformManager* m_transforms = nullptr;
    SimulationWorld* m_world = nullptr;
};
