// The base of the objects a resource type makes for a loaded resource; owned by the resource system
// while the resource stays loaded.
#pragma once

class ResourceObject
{
public:
    ResourceObject() = default;
    virtual ~ResourceObject() = default;
    ResourceObject(const ResourceObject&) = delete;
    ResourceObject& operator=(const ResourceObject&) = delete;
};
