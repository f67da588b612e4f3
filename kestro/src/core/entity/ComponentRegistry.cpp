// Component and feature name registries.
#include "kestro/src/core/entity/ComponentRegistry.h"

#include "kestro/src/core/entity/EntityLog.h"

int32_t ComponentRegistry::FindIdByName(const fStringA& name) const
{
    return FindIdByName(name.CStr());
}

int32_t ComponentRegistry::FindIdByName(const char* name) const
{
    const uint32_t* id = m_ids.FindValue(name);
    return id ? int32_t(*id) : -1;
}

uint32_t ComponentRegistry::Register(const fStringA& name)
{
    // Ids 0 to m_limit - 1 can be handed out: with a limit of 128 the last is 127, and the next
    // call returns here before either container is touched.
    if (m_nextId >= m_limit)
    {
        fLogComponentManagerError("Cannot register \"%s\": at most %u names fit the masks", name.CStr(), m_limit);
        return kInvalidId;
    }
    uint32_t id = m_nextId++;
    // Pushed in id order, so the id is also the name's index in m_names, as NameOf needs.
    m_names.PushBack(name);
    m_ids.Insert(name, id);
    return id;
}

uint32_t ComponentRegistry::FindOrRegister(const fStringA& name)
{
    int32_t id = FindIdByName(name);
    return id >= 0 ? uint32_t(id) : Register(name);
}
