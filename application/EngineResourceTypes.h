// The engine's own resource types, in two registration groups: the XML-described types (table A)
// and the data types (table B). Each type sits in one process-wide slot from its registration to
// its unregistration; a type whose allocation failed leaves its slot null and is not registered.
#pragma once

#include <cstdint>

class ResourceTypeDesc;

namespace EngineResourceTypes
{
struct Row
{
    const char* category;
    const char* name;
    uint32_t version;
    const char* extension;
};

constexpr uint32_t kTableACount = 30;
constexpr uint32_t kTableBCount = 7;
// The rows in registration order.
const Row& TableA(uint32_t index);
const Row& TableB(uint32_t index);

void RegisterTableA();
void RegisterTableB();
// Destroy the group's types in table order and clear their slots.
void UnregisterTableB();
void UnregisterTableA();

// The slot of a row (null while unregistered or when its allocation failed).
ResourceTypeDesc* TypeA(uint32_t index);
ResourceTypeDesc* TypeB(uint32_t index);
// The named database system's type ("Database"), null while unregistered.
ResourceTypeDesc* DatabaseType();
// The type of a row by name from either table, null when absent or unregistered.
ResourceTypeDesc* Find(const char* name);
}  // namespace EngineResourceTypes
