// Overrides of a prefab's public properties that travel with a creation request. The queue owns
// the object from the moment a request is queued and deletes it once the request is processed.
#pragma once

namespace Prefabs
{
class PropertyValues
{
public:
    PropertyValues() = default;
    virtual ~PropertyValues() = default;
    PropertyValues(const PropertyValues&) = delete;
    PropertyValues& operator=(const PropertyValues&) = delete;
};
} // namespace Prefabs
