// The layout check of prefab images read in place from archives: the node tree, its names, ids,
// transform, script module and public property blocks. A component's parameter block is checked
// here only as far as it is held: its layout belongs to the component's specification, which is
// found by name in the world that builds the prefab, so the prefab manager checks its length
// against the bytes its archive block holds (ResourceLoadedBlocks) before it builds an entity. A
// resource image never claims to be compiled at run time (its origin byte is not 0).
#pragma once

#include "kestro/src/core/resource/ResourceDataCheck.h"

namespace PrefabImageCheck
{
// Deeper trees are refused: a node that is its own descendant would never end a build.
constexpr uint32_t kMaxDepth = 64;

bool CheckPrefabData(const ResourceDataCheck& check, const void* data);
} // namespace PrefabImageCheck
