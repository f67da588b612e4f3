// What the prefab manager reads of a compiled prefab: the header bytes of its root node.
#pragma once

#include <cstdint>

namespace Kestro::PrefabRes
{
struct Prefab;
}

namespace Prefabs
{
// Byte 0 is 0 for a prefab compiled at run time: the manager owns its one allocation.
inline bool IsRunTimeCompiled(const Kestro::PrefabRes::Prefab* prefab)
{
    return reinterpret_cast<const uint8_t*>(prefab)[0] == 0;
}

// Byte 2: every entity built from the prefab holds one use of its item.
inline bool IsInstanceCounted(const Kestro::PrefabRes::Prefab* prefab)
{
    return reinterpret_cast<const uint8_t*>(prefab)[2] != 0;
}
} // namespace Prefabs
