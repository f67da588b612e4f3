// The deferred-release list and the release rule of thread-bound objects.
#include "kestro/src/core/refcount/DeferredDeleteList.h"

#include "kestro/src/core/threads/fCriticalSection.h"

namespace
{
// Objects are only ever pushed one at a time and taken all at once, never popped singly, so a
// plain pointer head is free of the ABA problem: a push whose expected head was taken, destroyed
// and replaced by a new object at the same address still links to the object that is the head.
// The list is split into shards, one cache line each, that threads take round-robin on first use:
// many threads dropping objects at once then push onto heads no other thread is fighting over,
// and the drain takes every shard.
constexpr uint32_t kDeferredShards = 32;
struct alignas(64) DeferredShard
{
    std::atomic<fThreadBoundObject*> head{nullptr};
};
DeferredShard g_deferredShards[kDeferredShards];
std::atomic<uint32_t> g_nextDeferredShard{0};
thread_local uint32_t t_deferredShard = ~0u;

// Not inlined: a fiber task may resume on another thread (any shard is correct, one of its own is
// only faster).
__attribute__((noinline)) DeferredShard& MyDeferredShard()
{
    if (t_deferredShard == ~0u)
        t_deferredShard = g_nextDeferredShard.fetch_add(1, std::memory_order_relaxed) % kDeferredShards;
    return g_deferredShards[t_deferredShard];
}
} // namespace

std::atomic<int64_t> DeferredDeleteList::OwnerThread{-1};
std::atomic<int32_t> DeferredDeleteList::ForceDefer{0};

void DeferredDeleteList::Push(fThreadBoundObject* object)
{
    std::atomic<fThreadBoundObject*>& head = MyDeferredShard().head;
    fThreadBoundObject* first = head.load(std::memory_order_relaxed);
    do
        object->m_deferredNext = first;
    while (!head.compare_exchange_weak(first, object, std::memory_order_release, std::memory_order_relaxed));
}

uint32_t DeferredDeleteList::TakeAll()
{
    uint32_t n = 0;
    for (DeferredShard& shard : g_deferredShards)
    {
        if (!shard.head.load(std::memory_order_relaxed))
            continue;
        for (fThreadBoundObject* p = shard.head.exchange(nullptr, std::memory_order_acquire); p;)
        {
            fThreadBoundObject* next = p->m_deferredNext;
            p->m_deferredNext = nullptr;
            if (Dispose(p))
                ++n;
            p = next;
        }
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

bool DeferredDeleteList::IsEmpty()
{
    for (const DeferredShard& shard : g_deferredShards)
        if (shard.head.load(std::memory_order_acquire))
            return false;
    return true;
}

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
