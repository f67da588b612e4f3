// Copying and releasing creation requests; parameter block holders.
#include "data/prefab/EntityCreateParams.h"

#include "kestro/src/core/containers/fContainerFatal.h"
#include "kestro/src/core/memory/fMemory.h"

#include <new>

namespace Prefabs
{
// Assign and Release manage what a creation record holds by count, its two strings and its script
// table, while plain fields are simply copied. ComponentParams ties a parameter block's life to a
// counted holder, with the block either separate or directly behind the holder.
void EntityCreateParams::Assign(const EntityCreateParams& other)
{
    if (&other == this)
        return;
    // Taken before the old table is released, so a table that both records share keeps a reference
    // throughout.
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

namespace
{
// Rounded up to a multiple of 16 so the block behind the holder stays aligned: 24 bytes would
// become 32.
constexpr size_t kHolderBytes = (sizeof(ComponentParams) + 15) & ~size_t(15);

void* HolderAlloc(size_t bytes)
{
    void* raw = MemAllocAligned(16, bytes);
    if (!raw)
        fContainerOutOfMemory("ComponentParams");
    return raw;
}
} // namespace

ComponentParams::~ComponentParams()
{
    if (m_ownsBlock)
        MemFree(m_block);
}

ComponentParams* ComponentParams::NewWithBlock(size_t blockBytes)
{
    char* raw = static_cast<char*>(HolderAlloc(kHolderBytes + blockBytes));
    auto* holder = ::new (raw) ComponentParams(raw + kHolderBytes);
    // The block starts inside the holder's allocation, so the destructor must not free it
    // separately.
    holder->m_ownsBlock = false;
    return holder;
}

void* ComponentParams::operator new(size_t size)
{
    return HolderAlloc(size);
}

void ComponentParams::operator delete(void* holder)
{
    MemFree(holder);
}
} // namespace Prefabs
