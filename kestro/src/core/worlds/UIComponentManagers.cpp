// The interface managers' stand-ins: wrappers are looked up in the first table, then the second.
#include "kestro/src/core/worlds/UIComponentManagers.h"

// Stores script wrappers for entities in a small array of ordered tables. Set and remove address
// one table by index, while a lookup goes through them in order, so an entity present in both is
// answered from table 0 until it is removed there.
void ModelUITextureComponentManager::Shutdown()
{
    for (fTreeMap<EntityID, LuaRef>& table : m_wrappers)
        table.Clear();
    EngineComponentManagerStub::Shutdown();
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
