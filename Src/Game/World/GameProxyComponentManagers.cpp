// The game's proxy component managers.
#include "Src/Game/World/GameProxyComponentManagers.h"

#include "Src/Game/World/GameComponentManagerStub.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"

namespace
{
struct ProxyForwardingRow
{
    const char* name;
    const char* target;
    int64_t specSize;
    const char* addOperation;
    const char* removeOperation;  // null: removal does nothing
    bool stopsAtRefusal;
};
const ProxyForwardingRow kProxyForwarding[] = {
    {"FreeformQueueMember", "FreeformQueue", 4, "AddMember", nullptr, true},
    {"ShopInteractionVendor", "ShopInteraction", 16, "AddVendor", "RemoveVendors", true},
    {"StaffDebugSpawnerRequirement", "StaffDebugSpawner", 16, "AddRequirement", "RemoveRequirements", false},
};
} // namespace

GameForwardingComponentManager::GameForwardingComponentManager(Kind kind)
    : ComponentManagerBase(fStringA(kProxyForwarding[kind].name)), m_kind(kind)
{
}

void GameForwardingComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // The world creates every target before its proxy; only the game's stand-ins are targets yet.
    m_target = set ? static_cast<GameComponentManagerStub*>(set->FindManager(fStringA(kProxyForwarding[m_kind].target))) : nullptr;
}

int64_t GameForwardingComponentManager::GetSpecSize() const
{
    return kProxyForwarding[m_kind].specSize;
}

bool GameForwardingComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    const ProxyForwardingRow& row = kProxyForwarding[m_kind];
    if (!m_target)
        return !row.stopsAtRefusal;
    for (const auto& request : batch)
    {
        if (!m_target->CallFor(row.addOperation, request.entity) && row.stopsAtRefusal)
            return false;
    }
    return true;
}

void GameForwardingComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    const ProxyForwardingRow& row = kProxyForwarding[m_kind];
    if (m_target && row.removeOperation && entities.Count() != 0)
        m_target->Call(row.removeOperation);
}

RideMotionAnalysisProxyComponentManager::RideMotionAnalysisProxyComponentManager()
    : ComponentManagerBase(fStringA("RideMotionAnalysisProxy")), m_table(m_layout)
{
    m_table.SetRowListener(this);
}

void RideMotionAnalysisProxyComponentManager::Shutdown()
{
    while (m_table.Count() != 0)
        m_table.RemoveRow(m_table.Count() - 1);
}

bool RideMotionAnalysisProxyComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& request : batch)
    {
        const uint32_t row = m_table.AddRow(request.entity);
        if (row == ComponentDataTable::kNoRow)
            continue;
        m_table.ColumnAs<uint64_t>(1)[row] = request.spec ? *static_cast<const uint64_t*>(request.spec) : 0;
    }
    return true;
}

void RideMotionAnalysisProxyComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        const int32_t row = m_table.FindRow(e);
        if (row >= 0)
            m_table.RemoveRow(uint32_t(row));
    }
}

bool RideMotionAnalysisProxyComponentManager::Value(EntityID entity, uint64_t& value) const
{
    const int32_t row = m_table.FindRow(entity);
    if (row < 0)
        return false;
    value = m_table.ColumnAs<uint64_t>(1)[row];
    return true;
}
