// The memory of a world's messages: one lock-free block pool per message type, and per type a list
// of kept messages (oldest first) for message classes that reuse theirs. The maps change only at
// construction and destruction, so lookups take no lock; the kept lists go through the lock.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

namespace Messaging
{
class Message;

struct MessagePoolEntry
{
    uint32_t typeIndex;
    uint64_t byteSize;
};

class MessagePoolSet
{
public:
    static constexpr uint64_t kBlocksPerGrowth = 64;

    // One pool and one empty kept list per entry; a type index listed twice keeps its first pool.
    MessagePoolSet(const MessagePoolEntry* entries, uint64_t count);
    ~MessagePoolSet();
    MessagePoolSet(const MessagePoolSet&) = delete;
    MessagePoolSet& operator=(const MessagePoolSet&) = delete;

    // A block of the type's size, or null when the pool cannot grow (or the type has no pool).
    void* Allocate(uint32_t typeIndex)
    {
        fLockFreePool* pool = PoolFor(typeIndex);
        return pool ? pool->Pop() : nullptr;
    }
    // Destroys the message (or keeps it, when it asks to be kept) and gives its block back.
    void Release(Message* message);
    // The oldest kept message of the type, unlinked; null when none is kept.
    Message* TakeKept(uint32_t typeIndex);

    fLockFreePool* PoolFor(uint32_t typeIndex) const
    {
        return typeIndex < m_poolByIndex.Count() ? m_poolByIndex[typeIndex] : nullptr;
    }
    uint64_t KeptCount(uint32_t typeIndex);

private:
    struct KeptNode
    {
        KeptNode* next;
        KeptNode* prev;
        Message* message;
    };

    fTreeMap<uint32_t, fLockFreePool*> m_pools;
    fCriticalSection m_lock;
    fTreeMap<uint32_t, KeptNode*> m_kept;  // circular list heads (sentinels)
    // Dense view of m_pools by type index, for the post and release paths.
    fArray<fLockFreePool*> m_poolByIndex;
};
} // namespace Messaging
