// The "CrowdGoal" component: places crowd particles walk to. Goals naming the same group type share
// one goal group; a goal without a type gets a group of its own. Goal cells change only under their
// group's lock held exclusively; rows and maps belong to the fiber that processes component changes
// and the feature messages.
#pragma once

#include "Src/Game/Crowd/CrowdFeatureManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class ComponentRegistry;

namespace Game::Crowd
{
class CrowdSimulation;
class CrowdFeatureMessage;

// The component's specification (56 bytes).
struct CrowdGoalSpec
{
    uint64_t reserved = 0;
    const char* groupType = nullptr;  ///< null or empty: a group of its own
    float offset[3] = {0.0f, 0.0f, 0.0f};  ///< from the entity to the goal point [m]
    float extraA[3] = {0.0f, 0.0f, 0.0f};
    float extraB[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(CrowdGoalSpec) == 56, "the CrowdGoal specification is 56 bytes");

// The 64-byte goal row.
struct alignas(16) CrowdGoalRow
{
    uint64_t groupType = 0;  ///< symbol of the group type ("noGroupType" for none)
    alignas(16) float extraA[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float extraB[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float offset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(CrowdGoalRow) == 64, "the goal row is 64 bytes");

class CrowdGoalComponentManager final : public CrowdFeatureManagerBase
{
public:
    // The component id registered under "CrowdGoal"; the registry's invalid id (-1) when it is not.
    static int32_t LookupComponentID(const ComponentRegistry& registry);
    CrowdGoalComponentManager() : CrowdFeatureManagerBase("CrowdGoal") {}

    int64_t GetSpecSize() const override { return sizeof(CrowdGoalSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    bool AddGoal(EntityID entity, const CrowdGoalSpec& spec);
    void RemoveGoal(EntityID entity);
    void SetParticleGoal(EntityID particle, EntityID goal);
    // The goal group id of a goal entity, -1 for none.
    int32_t GoalGroupOf(EntityID goal) const;
    bool HasGoal(EntityID goal) const { return m_rows.count(goal) != 0; }
    const CrowdGoalRow* RowOf(EntityID goal) const;
    const std::string& GroupTypeName(EntityID goal) const;
    uint64_t GoalCount() const { return m_rows.size(); }
    // The rows the goal table has room for, as a table that grows by doubling and never shrinks
    // keeps it: 0 before the first goal, then the most goals it held rounded up to a power of two.
    uint64_t RowCapacity() const { return m_rowCapacity; }

    void OnFeatureMessages(const Messaging::MessageBatch& batch) override;

private:
    struct Row
    {
        uint8_t live = 1;
        CrowdGoalRow goal;
        std::string typeName;
        bool noType = false;
    };
    void SetSingleCell(EntityID entity, const Row& row, const fVector3& position, bool clearOnly);

    std::unordered_map<EntityID, Row> m_rows;
    uint64_t m_rowCapacity = 0;
    std::map<std::string, int32_t> m_groupIdsByType;
    std::map<EntityID, int32_t> m_groupIdsByEntity;
    int32_t m_nextGoalGroupId = 0;
};
} // namespace Game::Crowd
