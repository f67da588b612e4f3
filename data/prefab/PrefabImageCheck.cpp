// Walks a prefab image's node tree the way the entity builder does.
#include "data/prefab/PrefabImageCheck.h"

#include "data/prefab/PrefabImage.h"
#include "data/spec/SpecDataCheck.h"

#include <cstddef>
#include <cstring>

using namespace Kestro::PrefabRes;

namespace PrefabImageCheck
{
namespace
{
bool CheckProperties(const ResourceDataCheck& check, const PublicPropertyBlock* const* slot)
{
    const PublicPropertyBlock* block = nullptr;
    if (!check.Optional(slot, block))
        return false;
    if (!block)
        return true;
    const uint64_t* masks = nullptr;
    // Property masks exist only with slots.
    return SpecDataCheck::CheckFieldList(check, &block->kinds, &block->names, &block->fieldData, block->propertyCount,
                                         0) &&
           check.Array(&block->slotMasks, block->slotCount, masks) &&
           (block->slotCount == 0 || check.Array(&block->propertyMasks, block->propertyCount, masks));
}

// The block holds up to its flag: it may be packed without its tail padding.
bool CheckTransform(const ResourceDataCheck& check, const void* const* slot)
{
    const void* block = nullptr;
    std::memcpy(&block, slot, 8);
    if (!block)
        return !check.IsRewritten(slot);
    return check.Pointer(slot, 1, offsetof(PrefabTransformBlock, useTransform) + 1, alignof(PrefabTransformBlock), block);
}

bool CheckNode(const ResourceDataCheck& check, const CompiledPrefabNode& node, uint32_t depth)
{
    if (depth > kMaxDepth)
        return false;
    const int32_t* ids = nullptr;
    const void* const* params = nullptr;
    const CompiledPrefabNode* const* children = nullptr;
    const PrefabScriptModule* module = nullptr;
    const char* text = nullptr;
    if (!check.TextList(&node.componentNames, node.componentCount, false) ||
        !check.Array(&node.componentIds, node.componentCount, ids) ||
        !check.Array(&node.componentParams, node.componentCount, params) ||
        !CheckTransform(check, &node.transform) ||
        !check.TextList(&node.childNames, node.childCount, false) ||
        !check.Array(&node.children, node.childCount, children) || !check.Optional(&node.module, module) ||
        (module && !check.Text(&module->name, text)) || !CheckProperties(check, &node.properties))
        return false;
    for (uint32_t i = 0; i < node.componentCount; ++i)
    {
        // An image on disk names its components; a world resolves their ids in place. An id
        // already there would be taken as resolved: as an index into the world's components and
        // the size of the prefab manager's per-component tables, whatever it is.
        if (ids[i] != -1)
            return false;
        // Held at its own address at least; the specification gives its length.
        const void* block = nullptr;
        if (!check.Pointer(&params[i], 0, 1, 1, block) || (block && !check.Holds(block, 1)) || check.IsRewritten(&params[i]))
            return false;
    }
    for (uint32_t i = 0; i < node.childCount; ++i)
    {
        const CompiledPrefabNode* child = nullptr;
        if (!check.Array(&children[i], 1, child) || !CheckNode(check, *child, depth + 1))
            return false;
    }
    return true;
}
} // namespace

bool CheckPrefabData(const ResourceDataCheck& check, const void* data)
{
    // An image whose origin byte says "compiled at run time" would be freed as the prefab
    // manager's own allocation when its last use goes: inside an archive block that frees memory
    // the archive owns.
    return check.Holds(data, sizeof(Prefab), alignof(Prefab)) && !Prefabs::IsRunTimeCompiled(static_cast<const Prefab*>(data)) &&
           CheckNode(check, *static_cast<const CompiledPrefabNode*>(data), 0);
}
} // namespace PrefabImageCheck
