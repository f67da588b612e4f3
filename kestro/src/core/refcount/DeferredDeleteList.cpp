// The deferred-release list and the release rule of thread-bound objects.
#include "kestro/src/core/refcount/DeferredDeleteList.h"

#include "kestro/src/core/threads/fCriticalSection.h"

namespace
{
struct alignas(16) TaggedHead
{
    fThreadBoundObject* first;
    uint64_t tag;
};
TaggedHead g_head = {nullptr, 0};

unsigned __int128 Pack(fThreadBoundObject* p, uint64_t tag)
{
    return (unsigned __int128)reinterpret_cast<uintptr_t>(p) | ((unsigned __int128)tag << 64);
}

unsigned __int128 LoadHead()
{
    // A compare-and-swap of 0 with 0 reads the 128-bit head atomically.
    return __sync_val_compare_and_swap(reinterpret_cast<unsigned __int128*>(&g_head), (unsigned __int128)0,
                                       (unsigned __int128)0);
}
} // namespace

std::atomic<int64_t> DeferredDeleteList::OwnerThread{-1};
std::atomic<int32_t> DeferredDeleteList::ForceDefer{0};

void DeferredDeleteList::Push(fThreadBoundObject* object)
{
    unsigned __int128 head = LoadHead();
    for (;;)
    {
        fThreadBoundObject* first = reinterpret_cast<fThreadBoundObject*>(uintptr_t(head));
        uint64_t tag = uint64_t(head >> 64);
        object->m_deferredNext = first;
        unsigned __int128 seen =
            __sync_val_compare_and_swap(reinterpret_cast<unsigned __int128*>(&g_head), head, Pack(object, tag + 1));
        if (seen == head)
            return;
        head = seen;
    }
}

uint32_t DeferredDeleteList::TakeAll()
{
    unsigned __int128 head = LoadHead();
    for (;;)
    {
        if (uintptr_t(head) == 0)
            return 0;
        uint64_t tag = uint64_t(head >> 64);
        unsigned __int128 seen =
            __sync_val_compare_and_swap(reinterpret_cast<unsigned __int128*>(&g_head), head, Pack(nullptr, tag + 1));
        if (seen == head)
            break;
        head = seen;
    }
    uint32_t n = 0;
    for (fThreadBoundObject* p = reinterpret_cast<fThreadBoundObject*>(uintptr_t(head)); p;)
    {
        fThreadBoundObject* next = p->m_deferredNext;
        p->m_deferredNext = nullptr;
        if (Dispose(p))
            ++n;
        p = next;
    }
    return n;
}

bool DeferredDeleteList::Dispose(fThreadBoundObject* object)
{
    for (;;)
    {
        uint32_t state = object->m_state.load(std::memory_order_acquire);
        if ((state & fThreadBoundObject::kCountMask) != 0)
        {
            // Found again: it stays whole and leaves its disposal. Clearing the bit in the same
            // word as the count means a release that reaches 0 after this sees the bit clear and
            // disposes of it anew; one that reached 0 before it makes this exchange fail.
            if (object->m_state.compare_exchange_weak(state, state & ~fThreadBoundObject::kDisposing,
                                                      std::memory_order_acq_rel))
                return false;
            continue;
        }
        if (object->Retire())
        {
            object->Destroy();
            return true;
        }
        // Retire saw a new reference under its lock; the loop hands the object back.
    }
}

bool DeferredDeleteList::IsEmpty() { return uintptr_t(LoadHead()) == 0; }

void fThreadBoundObject::Release() const
{
    // The last reference goes in the same exchange that claims the disposal: once the count is
    // 0 another thread may find the object again and drop it, so nothing may touch it after a
    // decrement that did not claim it.
    uint32_t state = m_state.load(std::memory_order_relaxed);
    bool claimed;
    for (;;)
    {
        claimed = (state & kCountMask) == 1 && (state & kDisposing) == 0;
        uint32_t next = claimed ? kDisposing : state - 1;
        if (m_state.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed))
            break;
    }
    if (!claimed)
        return;
    fThreadBoundObject* self = const_cast<fThreadBoundObject*>(this);
    if (DeferredDeleteList::ForceDefer.load(std::memory_order_relaxed) != 0 ||
        DeferredDeleteList::OwnerThread.load(std::memory_order_relaxed) != fGetUniqueThreadNumber())
        DeferredDeleteList::Push(self);
    else
        DeferredDeleteList::Dispose(self);
}
