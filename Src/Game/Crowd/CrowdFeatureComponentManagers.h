// The "CrowdDiscomfort" and "CrowdObstacle" components: discs that the crowd finds unpleasant or
// treats as obstacles, applied to the crowd while `applied` is set and following their entity when
// it is announced as a moved or removed crowd feature. One design for both; the discomfort disc
// carries an amount.
#pragma once

#include "Src/Game/Crowd/CrowdFeatureManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>
#include <unordered_map>

namespace Game::Crowd
{
class CrowdSimulation;

struct CrowdDiscomfortSpec
{
    float radius = 0.0f;  ///< [m] [Limit: >= 0]
    float amount = 0.0f;
};
struct CrowdObstacleSpec
{
    float radius = 0.0f;  ///< [m] [Limit: >= 0]
};

class CrowdDiscManagerBase : public CrowdFeatureManagerBase
{
public:
    CrowdDiscManagerBase(const char* name, bool discomfort) : CrowdFeatureManagerBase(name), m_discomfort(discomfort) {}

    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    bool AddDisc(EntityID entity, float radius, float amount);
    void RemoveDisc(EntityID entity);
    void OnFeatureMessages(const Messaging::MessageBatch& batch) override;

    struct Row
    {
        float radius = 0.0f;
        float amount = 0.0f;
        uint8_t applied = 0;
    };
    const Row* RowOf(EntityID entity) const;
    uint64_t RowCount() const { return m_rows.size(); }

private:
    void Apply(const Row& row, const fVector3& at, bool add);

    bool m_discomfort;
    std::unordered_map<EntityID, Row> m_rows;
};

class CrowdDiscomfortComponentManager final : public CrowdDiscManagerBase
{
public:
    CrowdDiscomfortComponentManager() : CrowdDiscManagerBase("CrowdDiscomfort", true) {}
    int64_t GetSpecSize() const override { return sizeof(CrowdDiscomfortSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    bool AddDiscomfort(EntityID entity, float radius, float amount) { return AddDisc(entity, radius, amount); }
};

class CrowdObstacleComponentManager final : public CrowdDiscManagerBase
{
public:
    CrowdObstacleComponentManager() : CrowdDiscManagerBase("CrowdObstacle", false) {}
    int64_t GetSpecSize() const override { return sizeof(CrowdObstacleSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    bool AddObstacle(EntityID entity, float radius) { return AddDisc(entity, radius, 0.0f); }
};
} // namespace Game::Crowd
