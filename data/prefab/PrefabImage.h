// The compiled prefab image: a tree of node records with their name and id arrays, texts,
// parameter blocks and property records, laid out in one allocation (or inside a resource).
// Apart from the component id cache an image is never written after it was built.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kestro::PrefabRes
{
// A node's public properties, described like a ComponentSpec's field list, and which component
// slots (slot n is the Transform) reference which property.
struct PublicPropertyBlock
{
    uint16_t propertyCount;
    uint16_t slotCount;
    uint32_t reserved;
    const uint32_t* kinds;
    const char* const* names;
    const void* const* fieldData;
    const uint64_t* propertyMasks;  // per property: bit k when slot k references it; null without slots
    const uint64_t* slotMasks;      // per slot: bit j when it references property j
    uint64_t boundSlots;            // bit k when slot k references any property
};
static_assert(sizeof(PublicPropertyBlock) == 56, "public property record layout");

// The script module a resource image's definition came from.
struct PrefabScriptModule
{
    const char* name;
};

struct CompiledPrefabNode
{
    uint8_t origin;           // 0: compiled at run time, owned by the prefab manager
    uint8_t complete;         // 0 when the definition node was marked incomplete
    uint8_t instanceCounted;  // every entity built holds a use of the prefab's item
    uint8_t marker;           // 0xFF
    uint16_t componentCount;  // the Transform not counted
    uint16_t childCount;
    const char* const* componentNames;
    int32_t* componentIds;  // -1 until resolved by name; cached in place
    const void* const* componentParams;
    uint64_t completeMask;  // bit (i mod 64) when component i has all its values
    const void* transform;  // the Transform block, null without one
    const char* const* childNames;
    const CompiledPrefabNode* const* children;
    const PrefabScriptModule* module;  // resource images only
    const PublicPropertyBlock* properties;
};
static_assert(sizeof(CompiledPrefabNode) == 80 && offsetof(CompiledPrefabNode, properties) == 72,
              "compiled node layout");

// The root node is the prefab; the allocation starts with it.
struct Prefab : CompiledPrefabNode
{
};

// The Transform component's precompiled block: angles in radians about Y, X and Z, in that order.
struct PrefabTransformBlock
{
    float position[3];
    float rotation[3];
    uint8_t useTransform;
};
} // namespace Kestro::PrefabRes

namespace Prefabs
{
inline bool IsRunTimeCompiled(const Kestro::PrefabRes::Prefab* prefab)
{
    return reinterpret_cast<const uint8_t*>(prefab)[0] == 0;
}

inline bool IsInstanceCounted(const Kestro::PrefabRes::Prefab* prefab)
{
    return reinterpret_cast<const uint8_t*>(prefab)[2] != 0;
}
} // namespace Prefabs
