// Resource objects of plain data resources, made and deleted as their resources load and unload.
#include "kestro/src/core/resource/DataResourceTypeDesc.h"

#include <new>

// Keeps a map from each resource entry to the object made for it and the data address it was made
// from. Events fill and prune the map, lookups read it, and the destructor deletes what is left,
// each under the same lock.
DataResourceTypeDesc::~DataResourceTypeDesc()
{
    fScopedLock hold(m_lock);
    for (auto& node : m_objects)
        delete node.Value().object;
    m_objects.Clear();
}

ResourceObject* DataResourceTypeDesc::CreateResource(void* data)
{
    return new (std::nothrow) DataResourceObject(data);
}

void DataResourceTypeDesc::OnResourceEvent(ResourceArchive* archive, void* data, ResourceEntry* entry, int32_t kind,
                                           const char* partName)
{
    if (entry)
    {
        fScopedLock hold(m_lock);
        Held* held = m_objects.Find(entry);
        // Kind 1 deletes the object. Any other kind makes one, unless the held object was already
        // made from the same data address, so a repeated event changes nothing.
        if (kind == 1)
        {
            if (held)
            {
                delete held->object;
                m_objects.Erase(entry);
            }
        }
        else if (!held || held->data != data)
        {
            // An entry address may come back with another archive: its old object goes.
            if (held)
            {
                delete held->object;
                m_objects.Erase(entry);
            }
            // When allocation fails the entry stays out of the map, so ObjectOf answers null and a
            // later event tries again.
            if (ResourceObject* made = CreateResource(data))
                m_objects[entry] = Held{made, data};
        }
    }
    ResourceTypeDesc::OnResourceEvent(archive, data, entry, kind, partName);
}

ResourceObject* DataResourceTypeDesc::ObjectOf(const ResourceEntry* entry)
{
    fScopedLock hold(m_lock);
    const Held* held = m_objects.Find(entry);
    return held ? held->object : nullptr;
}

uint64_t DataResourceTypeDesc::ObjectCount()
{
    fScopedLock hold(m_lock);
    return m_objects.Size();
}
