// The render side's thread slots: a process-wide table of 32 entries mapping engine threads that
// record render work to a slot index 0-31, by which per-thread render state (effect values, device
// contexts, frame allocators) is indexed. A full table refuses the 33rd thread: no index past the
// per-slot tables is ever handed out.
#pragma once

#include <cstdint>

class ThreadSlot
{
public:
    static constexpr uint32_t kSlotCount = 32;
    // The answer to a thread that found every slot taken.
    static constexpr int64_t kNoSlot = -1;

    // The calling thread's slot; registers it on first use (lock-free afterwards). kNoSlot, with
    // an error logged, while 32 other threads hold a slot.
    static int64_t GetIndex();
    // Claims the first free entry for the calling thread and frees it again when the thread
    // ends; kNoSlot when the table is full.
    static int64_t Register();
    // The engine thread number held by an entry (-1 when free): reports and tests.
    static int64_t EntryThread(uint32_t index);
};
