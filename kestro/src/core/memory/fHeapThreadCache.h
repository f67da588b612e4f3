// Per-thread caches of free blocks in front of one engine heap, for requests of up to
// kMaxBytes at 16-byte alignment. A cached block stays allocated as far as the heap core is
// concerned; only the thread whose cache slot holds it touches it, so the common allocation and
// free take no lock. Runs of blocks move between a cache and the core under the heap's lock.
// A thread's cached blocks go back to the core when it ends (its slot is flushed in every heap).
#pragma once

#include "kestro/src/core/memory/fHeapCore.h"
#include "kestro/src/core/memory/fPoolThreadCache.h"

#include <cstddef>
#include <cstdint>

class fHeap;

class fHeapThreadCache
{
public:
    static constexpr size_t kMaxBytes = 1024;
    static constexpr uint32_t kClassCount = kMaxBytes / 16;

    fHeapThreadCache() = default;
    fHeapThreadCache(const fHeapThreadCache&) = delete;
    fHeapThreadCache& operator=(const fHeapThreadCache&) = delete;

    // Turns caching on for the heap (which owns this cache). Only for heaps whose blocks
    // MemFree gives back and that do not decommit on free. False when the registry is full.
    bool Enable(fHeap& heap);
    // Quiet moments only: forgets every thread's blocks (the heap is going away with them) and
    // leaves the registry. The slot records go with the heap's regions.
    void Disable();
    bool Enabled() const { return m_heap != nullptr; }

    // A block of at least size bytes, or null when the cache cannot serve the request (then
    // the caller takes the heap's lock and asks the core).
    KESTRO_NO_ASAN void* Alloc(size_t size)
    {
        if (!m_heap || size > kMaxBytes)
            return nullptr;
        const uint32_t cls = size ? static_cast<uint32_t>((size - 1) / 16) : 0;
        Slot* s = SlotIfAny();
        if (!s || !s->bins[cls].head)
            return AllocSlow(cls);
        void* p = Pop(*s, cls);
#if defined(KESTRO_POISON_ENABLED)
        UnpoisonHandedOut(p);
#endif
        return p;
    }
    // The common cases alone, with nothing out of line: a block from a non-empty bin, or null
    // (then Alloc, which refills). Inline in MemAllocAligned, whose slow road is a tail call.
    KESTRO_NO_ASAN void* TryPop(size_t size)
    {
        if (!m_heap || size > kMaxBytes)
            return nullptr;
        const uint32_t cls = size ? static_cast<uint32_t>((size - 1) / 16) : 0;
        Slot* s = SlotIfAny();
        if (!s || !s->bins[cls].head)
            return nullptr;
        void* p = Pop(*s, cls);
#if defined(KESTRO_POISON_ENABLED)
        UnpoisonHandedOut(p);
#endif
        return p;
    }
    // Takes the block when its bin and slot have room without a trim; false leaves it to Free.
    KESTRO_NO_ASAN bool TryPush(void* p)
    {
        if (!m_heap)
            return false;
        size_t charged;
        const size_t usable = m_core->OwnedBlockSize(p, charged);
        return TryPushSized(p, usable, charged);
    }
    // TryPush of a block whose OwnedBlockSize the caller has just read.
    KESTRO_NO_ASAN bool TryPushSized(void* p, size_t usable, size_t charged)
    {
        if (!m_heap)
            return false;
        Slot* s = SlotIfAny();
        if (!s)
            return false;
        if (usable < 16 || usable >= kMaxBytes + 48)
            return false;
        const uint32_t cls = usable >= kMaxBytes ? kClassCount - 1 : static_cast<uint32_t>(usable / 16 - 1);
        if (s->bins[cls].count >= s->bins[cls].limit || s->bytes + charged > kSlotBytes)
            return false;
        Push(*s, cls, p, usable, charged);
        return true;
    }
    // True when the cache took the block (one of the heap's, owned by the caller); false leaves
    // it to the caller.
    KESTRO_NO_ASAN bool Free(void* p)
    {
        if (!m_heap)
            return false;
        Slot* s = SlotIfAny();
        if (!s)
            return FreeSlow(p);
        // Big blocks go straight back to the core; a block joins the largest class it can serve.
        size_t charged;
        const size_t usable = m_core->OwnedBlockSize(p, charged);
        if (usable < 16 || usable >= kMaxBytes + 48)
            return false;
        const uint32_t cls = usable >= kMaxBytes ? kClassCount - 1 : static_cast<uint32_t>(usable / 16 - 1);
        Push(*s, cls, p, usable, charged);
        if (s->bins[cls].count > s->bins[cls].limit || s->bytes > kSlotBytes)
            Trim(*s, cls);
        return true;
    }

    // The calling thread's cached blocks go back to the core; true when there were any. The
    // caller may hold the heap's lock.
    bool FlushMine();
    // The user pointer of the core's allocated block [start, end) (header to the next header)
    // when it sits in the calling thread's cache, else null. With take, the cache lets it go.
    void* FindMine(uintptr_t start, uintptr_t end, bool take);
    // Bytes (as the core counts them) of the blocks that all threads hold; exact when no thread
    // allocates or frees meanwhile.
    uint64_t HeldBytes() const;

    // Every thread's slot in every caching heap: called by an ending thread for its own slot.
    static void FlushSlotEverywhere(int32_t slot);

private:
    // A cached block holds the next block's address in its first word and what it adds to the
    // core's CurrentBytes in its second.
    struct Bin
    {
        void* head;
        uint32_t count;
        uint32_t limit;
    };
    // Cache-line aligned: neighbouring slots belong to different threads.
    struct alignas(64) Slot
    {
        Bin bins[kClassCount];
        size_t bytes;  // as the core counts them, of all blocks held; written by the owner only
    };

    // A bin spills once it holds more than its limit, or its slot more than kSlotBytes.
    static constexpr size_t kSlotBytes = size_t(1) << 20;

    Slot* SlotIfAny() const
    {
        const int32_t plusOne = t_poolCacheSlotPlusOne;
        return plusOne > 0 ? __atomic_load_n(&m_slots[plusOne - 1], __ATOMIC_RELAXED) : nullptr;
    }
    static void SetHeld(Slot& s, size_t bytes) { __atomic_store_n(&s.bytes, bytes, __ATOMIC_RELAXED); }
    KESTRO_NO_ASAN static void Push(Slot& s, uint32_t cls, void* p, size_t usable, size_t charged)
    {
        Bin& bin = s.bins[cls];
        fPoisonMemory(p, usable);
        static_cast<void**>(p)[0] = bin.head;
        reinterpret_cast<size_t*>(p)[1] = charged;
        bin.head = p;
        ++bin.count;
        SetHeld(s, s.bytes + charged);
    }
    KESTRO_NO_ASAN static void* Pop(Slot& s, uint32_t cls)
    {
        Bin& bin = s.bins[cls];
        void* p = bin.head;
        bin.head = static_cast<void**>(p)[0];
        --bin.count;
        SetHeld(s, s.bytes - reinterpret_cast<size_t*>(p)[1]);
        return p;
    }
    void UnpoisonHandedOut(void* p) const;
    void* AllocSlow(uint32_t cls);
    bool FreeSlow(void* p);
    void Trim(Slot& s, uint32_t cls);
    Slot* MySlot();
    void* Refill(Slot& s, uint32_t cls);
    void FlushSlot(int32_t slot);

    fHeap* m_heap = nullptr;
    fHeapCore* m_core = nullptr;
    Slot* m_slots[kPoolCacheSlots] = {};
};
