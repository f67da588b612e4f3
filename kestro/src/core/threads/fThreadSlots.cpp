// The slot bitmap: four 64-bit words, changed only by compare-and-swap. A set bit is a slot in
// use; the owning thread clears its bit from its exit callbacks.
#include "kestro/src/core/threads/fThreadSlots.h"

#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/threads/ThreadExitCallbacks.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>

namespace
{
constexpr uint32_t kWords = kMaxThreadSlots / 64;
std::atomic<uint64_t> g_slotBits[kWords];

int64_t ClaimSlot()
{
    for (uint32_t w = 0; w < kWords; ++w)
    {
        uint64_t bits = g_slotBits[w].load(std::memory_order_relaxed);
        while (bits != ~0ull)
        {
            const uint32_t b = static_cast<uint32_t>(__builtin_ctzll(~bits));
            // Acquire: per-slot data left by the slot's previous thread is visible to us.
            const uint64_t before = g_slotBits[w].fetch_or(1ull << b, std::memory_order_acquire);
            if (!(before & (1ull << b)))
                return static_cast<int64_t>(w * 64 + b);
            // Another thread took it first: retry with the word as it is now.
            fSpinBackoff(32);
            bits = g_slotBits[w].load(std::memory_order_relaxed);
        }
    }
    return -1;
}

void ReleaseSlot(int64_t slot)
{
    const uint64_t mask = 1ull << (slot % 64);
    g_slotBits[slot / 64].fetch_and(~mask, std::memory_order_release);
}

void ReleaseSlotAtExit(void* argument, ThreadExitCallbacks*)
{
    ReleaseSlot(reinterpret_cast<intptr_t>(argument));
}
} // namespace

int64_t fThreadClaimSlotIndex()
{
    ThreadContext& ctx = fGetThreadContext();
    if (ctx.threadSlot != -1)
        return ctx.threadSlot;
    int64_t slot = ClaimSlot();
    if (slot != -1 && !ThreadExitCallbacks::Add(&ReleaseSlotAtExit, reinterpret_cast<void*>(static_cast<intptr_t>(slot))))
    {
        // Without a release at exit the slot would be lost for good; give it back now.
        ReleaseSlot(slot);
        slot = -1;
    }
    ctx.threadSlot = slot;
    return slot;
}

uint32_t fThreadSlotsInUse()
{
    uint32_t n = 0;
    for (uint32_t w = 0; w < kWords; ++w)
        n += static_cast<uint32_t>(__builtin_popcountll(g_slotBits[w].load(std::memory_order_relaxed)));
    return n;
}
