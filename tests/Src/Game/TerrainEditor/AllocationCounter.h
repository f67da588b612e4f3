// Counts the heap allocations a piece of code makes on the calling thread: while the scope lives,
// a private engine heap is the thread's current heap (operator new and MemAllocAligned alike go
// there), and its core counts every allocation.
#pragma once

#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <cstdint>

class AllocationCountingScope
{
public:
    AllocationCountingScope() { fPushHeap(&m_heap); }
    ~AllocationCountingScope() { Stop(); }
    void Stop()
    {
        if (m_pushed)
            fPopHeap();
        m_pushed = false;
    }
    uint32_t Allocations() { return m_heap.AllocationCount(); }

private:
    fHeap m_heap{1 << 20, nullptr, fRegionAllocator::kFlagVirtual};
    bool m_pushed = true;
};
