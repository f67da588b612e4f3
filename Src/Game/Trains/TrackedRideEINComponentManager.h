// The "TrackedRideEIN" component: one row per car entity, in the component's column layout. The
// rows carry the cars' guest-interaction state; until that logic exists the fixed step leaves
// them as they were added. The table keeps the bases of its two large columns current when its
// storage grows, so readers never hold a moved base.
#pragma once

#include "kestro/src/core/entity/ComponentDataTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <mutex>

namespace TrackedRides
{
class TrackedRideEINComponentManager final : public ComponentManagerBase
{
public:
    static constexpr const char* kName = "TrackedRideEIN";
    enum Column : uint16_t
    {
        kEntity,
        kFlags,
        kState,
        kFrontBlock,
        kRearBlock,
        kFrontOffset,
        kRearOffset,
        kColumnCount
    };

    TrackedRideEINComponentManager();
    ~TrackedRideEINComponentManager() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override {}
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // One fixed step of the cars' rows (after every train's step of the same tick).
    void FixedStep(float step) {}
    bool HasRow(EntityID entity) const;
    uint32_t Count() const;
    // The cached bases of the two large columns; they follow the storage when it grows.
    const void* FrontBlockBase() const { return m_table.frontBlocks; }
    const void* RearBlockBase() const { return m_table.rearBlocks; }
    const void* ColumnBase(uint16_t column) const { return m_table.Column(column); }

private:
    struct Layout final : ComponentDataLayout
    {
        uint16_t StreamCount() const override { return kColumnCount; }
        void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const override;
    };
    struct Table final : ComponentDataTable
    {
        explicit Table(const ComponentDataLayout& layout);
        void OnColumnsMoved(void* const* newBases) override;
        void* frontBlocks = nullptr;
        void* rearBlocks = nullptr;
    };

    mutable std::mutex m_lock;
    Layout m_layout;
    Table m_table;
};
} // namespace TrackedRides
