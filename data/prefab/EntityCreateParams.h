// A queued entity creation, its counted parameter blocks and the entries of an addition. Records
// are filled on the caller's stack, copied into the queue and released by the caller.
#pragma once

#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class LuaSpecValue;

namespace Kestro::PrefabRes
{
struct Prefab;
}

namespace Prefabs
{
class PropertyValueSource;

// A request-completion token of the entity manager; -1 is none.
constexpr int64_t kNoRequestToken = -1;

struct EntityCreateParams
{
    const Kestro::PrefabRes::Prefab* prefab = nullptr;  // used directly when set
    fStringA prefabName;                                 // else looked up by name
    Entity::ScriptTableReference* prefabTable = nullptr; // else compiled from this table (counted)
    fStringA entityName;                                 // empty: a generated name
    int64_t token = kNoRequestToken;
    PropertyValueSource* propertyValues = nullptr;       // owned by the queue once queued
    EntityID preassignedId = kNoEntity;                  // 0: allocate one
    EntityID transformParent = kNoEntity;
    fQuaternion orientation = fQuaternion::Identity();
    fVector3 position{0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t localSpace = 1;
    uint8_t useTransform = 1;
    uint8_t hasTransform = 0;     // the fields above replace the root's own transform
    uint8_t descendantsOnly = 0;  // build the child nodes only; the queue returns no id

    // Adds references to both strings and the table; every other field, the property values
    // pointer included, is copied as it is.
    void Assign(const EntityCreateParams& other);
    // Drops the strings and the table; the property values are not touched.
    void Release();
};

// A counted holder of a parameter block; the last release frees the block. A new holder has count
// zero and is handed over to the queue, which takes it over. Holders live on the engine heap; one
// made by NewWithBlock carries its block in the same allocation (one allocation per block, not two).
class ComponentParams
{
public:
    explicit ComponentParams(void* block) : m_block(block) {}
    virtual ~ComponentParams();
    ComponentParams(const ComponentParams&) = delete;
    ComponentParams& operator=(const ComponentParams&) = delete;

    // A holder followed by an uninitialised block of that many bytes, 16-byte aligned.
    static ComponentParams* NewWithBlock(size_t blockBytes);

    // Out of memory ends the program as the global operator new would (never null).
    static void* operator new(size_t size);
    static void operator delete(void* holder);

    void AddRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    void* Block() const { return m_block; }

private:
    std::atomic<int32_t> m_count{0};
    bool m_ownsBlock = true;  // false when the block lies in the holder's allocation
    void* m_block;
};

struct ComponentAddEntry
{
    uint32_t componentId = ~0u;
    const void* block = nullptr;
    LuaSpecValue* scriptValue = nullptr;  // null for native blocks
};
} // namespace Prefabs
