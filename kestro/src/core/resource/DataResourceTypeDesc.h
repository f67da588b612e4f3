// Types of plain data resources (compiled specifications, prefabs, splines, ...): their resource
// object only holds the address of the loaded data, which is valid while the resource is loaded.
// The type makes the object through CreateResource when a part holding the resource becomes active
// and deletes it when the resource's data goes away.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/resource/ResourceObject.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/threads/fCriticalSection.h"

class DataResourceObject final : public ResourceObject
{
public:
    explicit DataResourceObject(void* data) : m_data(data) {}
    void* Data() const { return m_data; }

private:
    void* m_data;
};

class DataResourceTypeDesc : public ResourceTypeDesc
{
public:
    using ResourceTypeDesc::ResourceTypeDesc;
    // Deletes the objects of resources still loaded.
    ~DataResourceTypeDesc() override;

    // Null when the object cannot be allocated.
    ResourceObject* CreateResource(void* data) override;

    bool WantsResourceEvents() override { return true; }
    // A part becoming active gives each of its resources an object (a new one when its data moved);
    // data going away deletes the resource's object. Any loader thread.
    void OnResourceEvent(ResourceArchive* archive, void* data, ResourceEntry* entry, int32_t kind,
                         const char* partName) override;

    // The object of a loaded resource, or null; valid while the resource stays loaded.
    ResourceObject* ObjectOf(const ResourceEntry* entry);
    uint64_t ObjectCount();

private:
    struct Held
    {
        ResourceObject* object;
        void* data;
    };
    fCriticalSection m_lock;
    fHashMap<const ResourceEntry*, Held> m_objects;  // under m_lock
};
