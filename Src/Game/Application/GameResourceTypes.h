// The game's 19 XML data types (category "Game"). Each lives in its own slot from registration to
// unregistration and holds one use of the shared resource type registry; a type that could not
// be allocated still takes its use, so the uses always pair up and the last one destroys the
// registry. "RunLoop" only.
#pragma once

#include <cstdint>

class ResourceTypeDesc;

namespace GameResourceTypes
{
constexpr uint32_t kCount = 19;

struct Row
{
    const char* name;
    const char* extension;
    uint32_t version;
};
const Row& TableRow(uint32_t index);

void Register();
void Unregister();
// The registered type of the slot; null outside registration or when its allocation failed.
ResourceTypeDesc* Get(uint32_t index);
// Tests: the slots (bits) whose allocation fails at the next registration.
void SetFailingAllocations(uint32_t mask);
} // namespace GameResourceTypes
