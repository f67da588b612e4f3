// The "LocalGrid" component: per entity a record copied from its specification (three floats,
// a 64-bit value and a byte) that the placement code keeps with the entity. Rows live in the
// generic component table; the manager adds and removes them on the entity manager's thread.
#pragma once

#include "Src/Game/Placement/ComponentRecordTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>

namespace Game::PlacementLib
{
// The compiled specification block.
struct LocalGridSpec
{
    float values[3];
    uint64_t value;
    uint8_t flag;
};

struct LocalGridRecord
{
    float values[4];  // the fourth lane 0
    uint64_t value;
    uint8_t flag;
};

class LocalGridComponentManager final : public ComponentManagerBase
{
public:
    static constexpr const char* kName = "LocalGrid";

    LocalGridComponentManager();
    ~LocalGridComponentManager() override;

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    int64_t GetSpecSize() const override { return sizeof(LocalGridSpec); }
    // Refuses an entity that has the component already (or a batch entry without a block).
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    uint32_t Count() const { return m_rows.Count(); }
    // The entity's record, or null without the component.
    const LocalGridRecord* Find(EntityID entity) const;

private:
    Game::PlacementLib::ComponentRecordTable<LocalGridRecord> m_rows;
};
} // namespace Game::PlacementLib
