// The deferred-release list and the release rule of thread-bound objects.
#include "kestro/src/core/refcount/DeferredDeleteList.h"

#include "kestro/src/core/threads/fCriticalSection.h"

namespace
{
// Pointer and tag are exchanged as one 16-byte word; the processor's 128-bit compare-and-swap
// needs that alignment.
struct alignas(16) TaggedHead
{
    fThreadBoundObject* first;
    uint64_t tag;
};
TaggedHead g_deferredHead = {nullptr, 0};

// Must match TaggedHead in memory: pointer in the low 64 bits, tag in the high ones.
unsigned __int128 Pack(fThreadBoundObject* p, uint64_t tag)
{
    return (unsigned __int128)reinterpret_cast<uintptr_t>(p) | ((unsigned __int128)tag << 64);
}

unsigned __int128 LoadHead()
{
    // A compare-and-swap of 0 with 0 reads the 128-bit head atomically.
    return __sync_val_compare_and_swap(reinterpret_cast<unsigned __int128*>(&g_deferredHead), (unsigned __int128)0,
                                       (unsigned __int128)0);
}
} // namespace

std::atomic<int64_t> DeferredDeleteList::OwnerThread{-1};
std::atomic<int32_t> DeferredDeleteList::ForceDefer{0};

// With head (A, 5), pushing B links B to A and installs (B, 6). The link is rewritten on each
// retry, since the head may have changed. The growing tag makes a stale head differ even when its
// pointer has come back.
void DeferredDeleteList::Push(fThreadBoundObject* object)
{
    unsigned __int128 head = LoadHead();
    for (;;)
    {
        fThreadBoundObject* first = reinterpret_cast<fThreadBoundObject*>(uintptr_t(head));
        uint64_t tag = uint64_t(head >> 64);
        object->m_deferredNext = first;
        unsigned __int128 seen =
            __sync_val_compare_and_swap(reinterpret_cast<unsigned __int128*>(&g_deferredHead), head, Pack(object, tag + 1));
        if (seen == head)
            return;
        head = seen;
    }
}

// Detaches the whole chain in one exchange and only then deletes, newest first. Objects pushed by
// the destructors land on the new list and wait for the next call.
uint32_t DeferredDeleteList::TakeAll()
{
    unsigned __int128 head = LoadHead();
    for (;;)
    {
        if (uintptr_t(head) == 0)
            return 0;
        uint64_t tag = uint64_t(head >> 64);
        unsigned __int128 seen =
            __sync_val_compare_and_swap(reinterpret_cast<unsigned __int128*>(&g_deferredHead), head, Pack(nullptr, tag + 1));
        if (seen == head)
            break;
        head = seen;
    }
    uint32_t n = 0;
    for (fThreadBoundObject* p = reinterpret_cast<fThreadBoundObject*>(uintptr_t(head)); p;)
    {
        // Read before the delete, which frees the link.
        fThreadBoundObject* next = p->m_deferredNext;
        delete p;
        p = next;
        ++n;
    }
    return n;
}

// Only a snapshot: another thread may push right after it.
bool DeferredDeleteList::IsEmpty() { return uintptr_t(LoadHead()) == 0; }

void fThreadBoundObject::Release() const
{
    // Past this line the caller held the last reference, so a single thread goes on to queue or
    // delete the object.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    fThreadBoundObject* self = const_cast<fThreadBoundObject*>(this);
    if (DeferredDeleteList::ForceDefer.load(std::memory_order_relaxed) != 0 ||
        DeferredDeleteList::OwnerThread.load(std::memory_order_relaxed) != fGetUniqueThreadNumber())
        DeferredDeleteList::Push(self);
    else
        delete self;
}
