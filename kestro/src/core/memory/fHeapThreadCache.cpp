// Per-thread block caches of engine heaps and the registry that lets an ending thread give its
// cached blocks back to every heap. Lock order: registry, then a heap's lock.
#include "kestro/src/core/memory/fHeapThreadCache.h"

#include "kestro/src/core/memory/fHeap.h"

#include <atomic>
#include <cstring>

namespace
{
// A bin holds about this many bytes: at least 16 and at most 512 blocks.
constexpr size_t kBinBytes = 65536;
constexpr uint32_t kMaxHeaps = 16;

// Changed when a heap turns caching on or goes away, walked when a thread ends: rare, so a spin
// lock does (it must work before any constructor ran).
std::atomic<bool> g_registryBusy{false};
fHeapThreadCache* g_caches[kMaxHeaps] = {};

inline size_t ClassBytes(uint32_t cls) { return (cls + 1) * 16; }
}

bool fHeapThreadCache::Enable(fHeap& heap)
{
    if (heap.Flags() & (fRegionAllocator::kFlagIgnoreMemFree | fRegionAllocator::kFlagDecommitOnFree))
        return false;
    fScopedSpinFlag lock(g_registryBusy);
    if (m_heap)
        return true;
    for (fHeapThreadCache*& entry : g_caches)
    {
        if (!entry)
        {
            entry = this;
            m_core = &heap.Core();
            __atomic_store_n(&m_heap, &heap, __ATOMIC_RELEASE);
            return true;
        }
    }
    return false;
}

void fHeapThreadCache::Disable()
{
    if (!m_heap)
        return;  // never cached: not in the registry
    fScopedSpinFlag lock(g_registryBusy);
    for (fHeapThreadCache*& entry : g_caches)
        if (entry == this)
            entry = nullptr;
    __atomic_store_n(&m_heap, static_cast<fHeap*>(nullptr), __ATOMIC_RELEASE);
    for (Slot*& s : m_slots)
        s = nullptr;
}

// The slot record is made on the thread's first use and kept for the next thread of the slot.
fHeapThreadCache::Slot* fHeapThreadCache::MySlot()
{
    const int32_t slot = fPoolCacheSlot();
    if (slot < 0)
        return nullptr;
    if (Slot* s = __atomic_load_n(&m_slots[slot], __ATOMIC_RELAXED))
        return s;
    fScopedLock lock(m_heap->Lock());
    if (Slot* s = m_slots[slot])
        return s;
    auto* s = static_cast<Slot*>(m_core->InternalAlloc(alignof(Slot), sizeof(Slot)));
    if (!s)
        return nullptr;
    memset(static_cast<void*>(s), 0, sizeof(Slot));
    for (uint32_t c = 0; c < kClassCount; ++c)
    {
        const size_t n = kBinBytes / ClassBytes(c);
        s->bins[c].limit = n < 16 ? 16 : n > 512 ? 512 : static_cast<uint32_t>(n);
    }
    __atomic_store_n(&m_slots[slot], s, __ATOMIC_RELAXED);
    return s;
}

void fHeapThreadCache::UnpoisonHandedOut(void* p) const
{
    size_t charged;
    fUnpoisonMemory(p, m_core->OwnedBlockSize(p, charged));
}

void* fHeapThreadCache::AllocSlow(uint32_t cls)
{
    Slot* s = MySlot();
    if (!s)
        return nullptr;
    if (s->bins[cls].head)
        return Alloc(ClassBytes(cls));
    return Refill(*s, cls);
}

// Takes half a bin's worth of blocks from the core under one hold of the lock.
void* fHeapThreadCache::Refill(Slot& s, uint32_t cls)
{
    const size_t bytes = ClassBytes(cls);
    fScopedLock lock(m_heap->Lock());
    void* first = m_core->Alloc(16, bytes, 0);
    if (!first)
        return nullptr;
    for (uint32_t n = s.bins[cls].limit / 2; n > 1; --n)
    {
        void* p = m_core->Alloc(16, bytes, 0);
        if (!p)
            break;
        size_t charged;
        const size_t usable = m_core->OwnedBlockSize(p, charged);
        Push(s, cls, p, usable, charged);
    }
    return first;
}

bool fHeapThreadCache::FreeSlow(void* p)
{
    // The thread's first use: claim a slot and make its record, then free through it.
    return MySlot() && Free(p);
}

// Gives half the bin back (or the bin's excess beyond half the slot's share) under one hold.
void fHeapThreadCache::Trim(Slot& s, uint32_t cls)
{
    Bin& bin = s.bins[cls];
    uint32_t count = bin.count > bin.limit ? bin.limit / 2 : (bin.count + 1) / 2;
    fScopedLock lock(m_heap->Lock());
    for (; count > 0 && bin.head; --count)
        m_core->Free(Pop(s, cls));
}

void fHeapThreadCache::FlushSlot(int32_t slot)
{
    Slot* s = m_slots[slot];
    if (!s || s->bytes == 0)
        return;
    fScopedLock lock(m_heap->Lock());
    for (uint32_t cls = 0; cls < kClassCount; ++cls)
        while (s->bins[cls].head)
            m_core->Free(Pop(*s, cls));
}

bool fHeapThreadCache::FlushMine()
{
    const int32_t slot = t_poolCacheSlotPlusOne - 1;
    if (!m_heap || slot < 0 || !m_slots[slot] || m_slots[slot]->bytes == 0)
        return false;
    FlushSlot(slot);
    return true;
}

KESTRO_NO_ASAN void* fHeapThreadCache::FindMine(uintptr_t start, uintptr_t end, bool take)
{
    Slot* s = SlotIfAny();
    if (!m_heap || !s)
        return nullptr;
    // The block's user pointer is 16-aligned and at most 72 bytes past its header; each place
    // it may be at has its own usable size, so its own bin.
    for (uintptr_t u = (start + 31) & ~uintptr_t(15); u <= start + 72 && u < end; u += 16)
    {
        const size_t usable = end - u;
        if (usable < 16 || usable >= kMaxBytes + 48)
            continue;
        const uint32_t cls = usable >= kMaxBytes ? kClassCount - 1 : static_cast<uint32_t>(usable / 16 - 1);
        Bin& bin = s->bins[cls];
        for (void** link = &bin.head; *link; link = static_cast<void**>(*link))
        {
            void* b = *link;
            if (reinterpret_cast<uintptr_t>(b) != u)
                continue;
            if (take)
            {
                *link = static_cast<void**>(b)[0];
                --bin.count;
                SetHeld(*s, s->bytes - reinterpret_cast<size_t*>(b)[1]);
            }
            return b;
        }
    }
    return nullptr;
}

uint64_t fHeapThreadCache::HeldBytes() const
{
    uint64_t n = 0;
    for (const Slot* const& slot : m_slots)
        if (const Slot* s = __atomic_load_n(&slot, __ATOMIC_RELAXED))
            n += __atomic_load_n(&s->bytes, __ATOMIC_RELAXED);
    return n;
}

void fHeapThreadCache::FlushSlotEverywhere(int32_t slot)
{
    fScopedSpinFlag lock(g_registryBusy);
    for (fHeapThreadCache* c : g_caches)
        if (c && c->m_heap)
            c->FlushSlot(slot);
}
