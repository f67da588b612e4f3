// The interface managers' stand-ins: components are only counted; wrappers are looked up in the
// first table, then the second.
#include "kestro/src/core/worlds/UIComponentManagers.h"

bool UIComponentManagerStandIn::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        m_entities[row.entity] = 1;
    return true;
}

void UIComponentManagerStandIn::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        m_entities.Erase(e);
}

void ModelUITextureComponentManager::Shutdown()
{
    for (fTreeMap<EntityID, LuaRef>& table : m_wrappers)
        table.Clear();
    UIComponentManagerStandIn::Shutdown();
}

const LuaRef* ModelUITextureComponentManager::FindWrapper(uint64_t entity) const
{
    for (const fTreeMap<EntityID, LuaRef>& table : m_wrappers)
        if (const LuaRef* wrapper = table.FindValue(EntityID(entity)))
            return wrapper;
    return nullptr;
}

void ModelUITextureComponentManager::SetWrapper(uint32_t table, EntityID entity, const LuaRef& wrapper)
{
    if (table < kWrapperTables)
        m_wrappers[table][entity] = wrapper;
}

void ModelUITextureComponentManager::RemoveWrapper(uint32_t table, EntityID entity)
{
    if (table < kWrapperTables)
        m_wrappers[table].EraseKey(entity);
}
