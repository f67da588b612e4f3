// Thread slots: small per-thread indices (0-255) from a 256-bit map, so per-thread data can live
// in flat arrays. A thread claims its slot on first need and gives it back when it ends.
#pragma once

#include "kestro/src/core/threads/ThreadContext.h"

#include <cstdint>

constexpr uint32_t kMaxThreadSlots = 256;

// Claims the calling thread's slot (the first call's road); -1 while every slot is taken.
int64_t fThreadClaimSlotIndex();

// The calling thread's slot, claimed lowest-free-first on first call; -1 while every slot is
// taken (a later call tries again). Inline: locks and caches ask on every entry.
inline int64_t fThreadGetSlotIndex()
{
    const int64_t slot = fGetThreadContext().threadSlot;
    return slot != -1 ? slot : fThreadClaimSlotIndex();
}
// Number of slots currently claimed by live threads.
uint32_t fThreadSlotsInUse();
