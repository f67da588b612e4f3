// The script machine's allocator: blocks of up to 192 bytes come from five chunk pools (32, 48,
// 64, 128 and 192 bytes: small strings and values, tables, and the four-entry node arrays of
// record-like tables), larger ones from the script heap's core. The owner holds the heap's lock for the allocator's whole
// use, so heap calls go to the core directly; a shrink never fails.
#pragma once

#include "kestro/src/core/memory/fParentAllocator.h"
#include "script/host/LuaBlockPool.h"

#include <cstddef>
#include <cstdint>

class fHeap;
class fHeapCore;

// Chunk source of the pools: every call takes the heap's (recursive) lock, which the script
// thread already holds, so on that thread it never waits.
class LuaHeapChunkSource : public fParentAllocator
{
public:
    explicit LuaHeapChunkSource(fHeap* heap) : m_heap(heap) {}
    bool Owns(const void* block) override;
    void* Alloc(size_t size) override;
    void* AllocAligned(size_t alignment, size_t size) override;
    void* Realloc(void* block, size_t size) override;
    void* ReallocInPlace(void* block, size_t size) override;
    void Free(void* block) override;

private:
    fHeap* m_heap;
};

class LuaAllocator final : public fParentAllocator
{
public:
    static constexpr uint32_t kClassCount = 5;
    static constexpr uint32_t kHeapClass = 5;
    static constexpr size_t kGrowthChunkBytes = 0x8000;
    // Sizes used when a block moves between classes; the heap counts as unbounded.
    static constexpr uint32_t kClassSizes[kClassCount + 1] = {32, 48, 64, 128, 192, 0xFFFFFFFFu};
    static constexpr size_t kPermanentChunkBytes[kClassCount] = {0x160000, 0xE0000, 0x40000, 0x30000, 0x48000};

    explicit LuaAllocator(fHeap* heap);
    ~LuaAllocator() override;
    LuaAllocator(const LuaAllocator&) = delete;
    LuaAllocator& operator=(const LuaAllocator&) = delete;

    bool Owns(const void* address) override
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(address);
        return a - m_rangeStart < m_rangeEnd - m_rangeStart || OwnsOutsideFirstRegion(a);
    }
    void* Alloc(size_t size) override
    {
        const uint32_t c = ClassOfSize(size);
        return c == kHeapClass ? HeapAlloc(size) : PoolAt(c).Alloc();
    }
    void* AllocAligned(size_t alignment, size_t size) override;
    void* Realloc(void* block, size_t size) override;
    void* ReallocInPlace(void* block, size_t size) override { return nullptr; }
    void Free(void* block) override
    {
        if (!block)
            return;
        const uintptr_t a = reinterpret_cast<uintptr_t>(block);
        if (a - m_permanentStart < m_permanentSpan)
            PoolAt(PermanentClass(a)).FreePermanent(block);
        else
            FreeInClass(ClassOfBlock(block), block);
    }

    // Set by the owner once it holds the heap's lock; cleared before it lets go.
    void SetHeapCore(fHeapCore* core) { m_core = core; }
    fHeapCore* HeapCore() const { return m_core; }
    fHeap* Heap() const { return m_heap; }

    // 0-4 for the pools, kHeapClass otherwise.
    static uint32_t ClassOfSize(size_t size)
    {
        return static_cast<uint32_t>(size > 32) + static_cast<uint32_t>(size > 48) + static_cast<uint32_t>(size > 64) +
               static_cast<uint32_t>(size > 128) + static_cast<uint32_t>(size > 192);
    }
    uint32_t ClassOfBlock(const void* block) const
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(block);
        if (a - m_permanentStart < m_permanentSpan)
            return PermanentClass(a);
        if (m_map.Covers(a))
        {
            const uint8_t v = m_map.Get(a);
            return v ? v - 1u : kHeapClass;
        }
        return ClassOutsideMap(block);
    }
    const LuaBlockPool& Pool(uint32_t c) const { return *reinterpret_cast<const LuaBlockPool*>(m_poolStorage[c]); }

private:
    // The permanent chunks lie side by side in one allocation, in class order: the class of an
    // address inside them is the number of chunk ends at or below it.
    uint32_t PermanentClass(uintptr_t a) const
    {
        uint32_t c = 0;
        for (uint32_t i = 0; i + 1 < kClassCount; ++i)
            c += static_cast<uint32_t>(a >= m_permanentBounds[i]);
        return c;
    }
    LuaBlockPool& PoolAt(uint32_t c) { return *reinterpret_cast<LuaBlockPool*>(m_poolStorage[c]); }
    void* AllocInClass(uint32_t c, size_t size) { return c == kHeapClass ? HeapAlloc(size) : PoolAt(c).Alloc(); }
    void FreeInClass(uint32_t c, void* block)
    {
        if (c == kHeapClass)
            HeapFree(block);
        else
            PoolAt(c).Free(block);
    }
    void* HeapAlloc(size_t size);
    void HeapFree(void* block);
    bool OwnsOutsideFirstRegion(uintptr_t address) const;
    uint32_t ClassOutsideMap(const void* block) const;

    fHeap* m_heap;
    fHeapCore* m_core = nullptr;
    LuaHeapChunkSource m_source;
    LuaChunkMap m_map;
    uintptr_t m_rangeStart = 0;
    uintptr_t m_rangeEnd = 0;
    void* m_permanent = nullptr;
    uintptr_t m_permanentStart = 0;
    uintptr_t m_permanentSpan = 0;
    uintptr_t m_permanentBounds[kClassCount - 1] = {};
    alignas(LuaBlockPool) unsigned char m_poolStorage[kClassCount][sizeof(LuaBlockPool)];
};
