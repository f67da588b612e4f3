// Copying and releasing creation requests; parameter block holders.
#include "data/prefab/EntityCreateParams.h"

#include "kestro/src/core/memory/fMemory.h"

namespace Prefabs
{
void EntityCreateParams::Assign(const EntityCreateParams& other)
{
    if (&other == this)
        return;
    Entity::ScriptTableReference* table = other.prefabTable ? other.prefabTable->NewReference() : nullptr;
    if (prefabTable)
        prefabTable->Release();
    prefab = other.prefab;
    prefabName = other.prefabName;
    prefabTable = table;
    entityName = other.entityName;
    token = other.token;
    propertyValues = other.propertyValues;
    preassignedId = other.preassignedId;
    transformParent = other.transformParent;
    orientation = other.orientation;
    position = other.position;
    localSpace = other.localSpace;
    useTransform = other.useTransform;
    hasTransform = other.hasTransform;
    descendantsOnly = other.descendantsOnly;
}

void EntityCreateParams::Release()
{
    prefabName = fStringA();
    entityName = fStringA();
    if (prefabTable)
        prefabTable->Release();
    prefabTable = nullptr;
}

ComponentParams::~ComponentParams()
{
    MemFree(m_block);
}
} // namespace Prefabs
