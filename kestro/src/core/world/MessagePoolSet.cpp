// Message pools and kept lists.
#include "kestro/src/core/world/MessagePoolSet.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/world/Message.h"

#include <new>

namespace Messaging
{
MessagePoolSet::MessagePoolSet(const MessagePoolEntry* entries, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        const MessagePoolEntry& e = entries[i];
        // A repeated type index is skipped whole, so its byteSize has no effect even when it is
        // larger.
        if (m_pools.Contains(e.typeIndex))
            continue;
        // Rounds up to a multiple of 8: a byteSize of 36 gives (36 + 7) & ~7 = 40, and 40 stays
        // 40. The pool's last argument is then 64 * 40 + 16 = 2576.
        uint64_t blockSize = (e.byteSize + 7) & ~uint64_t(7);
        auto* pool = new fLockFreePool(&fDefaultParentAllocator(), blockSize, kBlocksPerGrowth * blockSize + 16);
        m_pools.Insert(e.typeIndex, pool);
        // A type without a kept list (no memory for its head) simply never keeps messages.
        if (auto* head = static_cast<KeptNode*>(MemAllocAligned(16, sizeof(KeptNode))))
        {
            // An empty list is a head linked to itself, so linking and unlinking need no null
            // checks.
            head->next = head->prev = head;
            head->message = nullptr;
            m_kept.Insert(e.typeIndex, head);
        }
        if (e.typeIndex >= m_poolByIndex.Count())
            m_poolByIndex.Resize(uint64_t(e.typeIndex) + 1);
        m_poolByIndex[e.typeIndex] = pool;
    }
}

MessagePoolSet::~MessagePoolSet()
{
    // Kept messages live in pool blocks, so they are destroyed and pushed back before any pool is
    // deleted.
    m_lock.Lock();
    for (auto& entry : m_kept)
    {
        KeptNode* head = entry.value;
        fLockFreePool* pool = PoolFor(entry.key);
        for (KeptNode* n = head->next; n != head;)
        {
            KeptNode* next = n->next;
            n->message->~Message();
            pool->Push(n->message);
            MemFree(n);
            n = next;
        }
        MemFree(head);
    }
    m_kept.Clear();
    m_lock.Unlock();
    for (auto& entry : m_pools)
        delete entry.value;
    m_pools.Clear();
}

void MessagePoolSet::Release(Message* message)
{
    // Copied first, because the message must not be read once its destructor has run and the index
    // is still needed to find the pool.
    uint32_t typeIndex = message->typeIndex;
    if (!message->KeepForReuse())
    {
        // Destroyed before the push, since another thread can pop the block at once and build a
        // new message in it.
        message->~Message();
        PoolFor(typeIndex)->Push(message);
        return;
    }
    m_lock.Lock();
    KeptNode** headSlot = m_kept.FindValue(typeIndex);
    auto* node = headSlot ? static_cast<KeptNode*>(MemAllocAligned(16, sizeof(KeptNode))) : nullptr;
    if (node)
    {
        message->OnKept();
        KeptNode* head = *headSlot;
        node->message = message;
        // Links in at the tail: with A kept, adding B gives head, A, B, head. head->prev changes
        // last because the step before it still needs the old tail.
        node->prev = head->prev;
        node->next = head;
        head->prev->next = node;
        head->prev = node;
    }
    else
    {
        // Without a node the message cannot be kept: hand its block back instead of losing it.
        message->~Message();
        PoolFor(typeIndex)->Push(message);
    }
    m_lock.Unlock();
}

Message* MessagePoolSet::TakeKept(uint32_t typeIndex)
{
    KeptNode** headSlot = m_kept.FindValue(typeIndex);
    if (!headSlot)
        return nullptr;
    m_lock.Lock();
    KeptNode* head = *headSlot;
    Message* message = nullptr;
    if (head->next != head)
    {
        // Taken from the front, while Release appends at the tail. Only the node is freed; the
        // message stays constructed in its block and passes to the caller.
        KeptNode* n = head->next;
        head->next = n->next;
        n->next->prev = head;
        message = n->message;
        MemFree(n);
    }
    m_lock.Unlock();
    return message;
}

uint64_t MessagePoolSet::KeptCount(uint32_t typeIndex)
{
    KeptNode** headSlot = m_kept.FindValue(typeIndex);
    if (!headSlot)
        return 0;
    m_lock.Lock();
    uint64_t n = 0;
    for (KeptNode* p = (*headSlot)->next; p != *headSlot; p = p->next)
        ++n;
    m_lock.Unlock();
    return n;
}
} // namespace Messaging
