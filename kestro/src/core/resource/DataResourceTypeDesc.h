// Types of plain data resources (compiled specifications, prefabs, splines, ...): their resource
// object only holds the address of the loaded data, which is valid while the resource is loaded.
#pragma once

#include "kestro/src/core/resource/ResourceObject.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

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
    ~DataResourceTypeDesc() override = default;

    // Null when the object cannot be allocated.
    ResourceObject* CreateResource(void* data) override;
};
