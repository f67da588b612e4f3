// The game's small native proxy: the motion-analysis proxy keeps one 8-byte value per entity in its
// own component table.
#pragma once

#include "kestro/src/core/entity/ComponentDataTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>

class RideMotionAnalysisProxyComponentManager final : public ComponentManagerBase, private ComponentDataRowListener
{
public:
    static constexpr int64_t kSpecSize = 8;
    RideMotionAnalysisProxyComponentManager();

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override {}
    void Shutdown() override;
    int64_t GetSpecSize() const override { return kSpecSize; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    uint32_t Count() const { return m_table.Count(); }
    // The entity's value, or false when it has no component.
    bool Value(EntityID entity, uint64_t& value) const;
    uint32_t RowsAdded() const { return m_rowsAdded; }

private:
    struct Layout final : ComponentDataLayout
    {
        uint16_t StreamCount() const override { return 2; }
        void StreamElement(uint16_t, uint16_t* size, uint16_t* alignment) const override
        {
            *size = 8;
            *alignment = 8;
        }
    };
    void RowAdded(uint32_t) override { ++m_rowsAdded; }
    void RowMoved(uint32_t, uint32_t) override {}
    void RowRemoved(uint32_t) override {}

    Layout m_layout;
    ComponentDataTable m_table;
    uint32_t m_rowsAdded = 0;
};
