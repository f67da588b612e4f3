// The per-frame transform change buffers and the two messages that carry them: 'tfbp' for the
// broadphase (subset 0) and 'tfss' for subsets 1-5. A buffer is counted; the last Release frees it.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>

namespace Messaging
{
class Manager;
}

class TransformBroadphaseDataPool;

// Entries in walk order: entity, world transform, subset value.
class TransformBroadphaseData
{
public:
    static constexpr uint64_t kReserved = 1024;

    // Null when the record cannot be allocated. Starts with one reference.
    static TransformBroadphaseData* Create();
    // The last reference gives a pooled record back to its pool, emptied, and deletes any other.
    static void Release(TransformBroadphaseData* data);
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }

    void Append(EntityID entity, const fTransformQ& world, uint64_t value)
    {
        entities.PushBack(entity);
        transforms.PushBack(world);
        values.PushBack(value);
    }
    uint64_t Count() const { return entities.Count(); }

    fArray<EntityID> entities;
    fArray<fTransformQ> transforms;
    fArray<uint64_t> values;

private:
    friend class TransformBroadphaseDataPool;
    TransformBroadphaseData() = default;
    std::atomic<uint32_t> m_refCount{1};
    TransformBroadphaseDataPool* m_pool = nullptr;  ///< holds a reference while the record is out
    TransformBroadphaseData* m_nextFree = nullptr;  ///< in the pool's list while the record is in
};

// Records kept for one producer to take again: the transform manager takes one per subset every
// frame, and their arrays (tens of KiB each) kept going to the heap and back. Counted: the producer
// holds a reference and every record out holds one, so the last record may come back after the
// producer went.
class TransformBroadphaseDataPool
{
public:
    static constexpr uint32_t kKept = 32;

    // Null when the pool cannot be allocated. Starts with one reference.
    static TransformBroadphaseDataPool* Create();
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    // An empty record with one reference (the arrays' room of its last use, at least kReserved
    // entries), or null when none can be allocated.
    TransformBroadphaseData* Take();

private:
    friend class TransformBroadphaseData;
    TransformBroadphaseDataPool() = default;
    ~TransformBroadphaseDataPool();
    void Give(TransformBroadphaseData* data);

    std::atomic<uint32_t> m_refCount{1};
    fCriticalSection m_lock;
    TransformBroadphaseData* m_free = nullptr;
    uint32_t m_freeCount = 0;
};

class TransformBroadphaseMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("tfbp");
    explicit TransformBroadphaseMessage(const MessageTypeInfo& type) : Message(type) {}
    // Releases both references.
    ~TransformBroadphaseMessage() override;
    static TransformBroadphaseMessage* Create(Messaging::Manager* manager);
    // Moves the pending reference into the data reference (releasing the old data).
    void CommitPending();

    TransformBroadphaseData* data = nullptr;
    TransformBroadphaseData* pending = nullptr;
};

class TransformSubsetMessage : public TransformBroadphaseMessage
{
public:
    static constexpr uint32_t kCode = fMessageCode("tfss");
    TransformSubsetMessage(const MessageTypeInfo& type, uint8_t s) : TransformBroadphaseMessage(type), subset(s) {}
    static TransformSubsetMessage* Create(Messaging::Manager* manager, uint32_t subset);

    uint8_t subset;
};
