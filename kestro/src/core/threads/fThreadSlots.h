// Thread slots: small per-thread indices (0-255) from a 256-bit map, so per-thread data can live
// in flat arrays. A thread claims its slot on first need and gives it back when it ends.
#pragma once

#include <cstdint>

constexpr uint32_t kMaxThreadSlots = 256;

// The calling thread's slot, claimed lowest-free-first on first call; -1 while every slot is
// taken (a later call tries again).
int64_t fThreadGetSlotIndex();
// Number of slots currently claimed by live threads.
uint32_t fThreadSlotsInUse();
