// The block of task counters that orders the worlds' frame tasks against the frame's main flow:
// gates 0-6 are released by the main flow (start at 1, opened by one decrement), gates 8-12 are
// completed by the worlds (each taking part world adds its users before the dispatch).
// Gate indices are the frame counter indices the world task graph waits for and lowers.
#pragma once

#include "kestro/src/core/tasks/TaskTypes.h"

#include <cstdint>

struct FrameGates
{
    static constexpr uint32_t kCount = 13;
    static constexpr uint32_t kFirstCompletion = 8;

    TaskCounter gate[kCount];

    FrameGates()
    {
        for (uint32_t i = 0; i < 7; ++i)
            gate[i].value.store(1, std::memory_order_relaxed);
    }
    // A world that completes gate `index` this frame, counted before the dispatch. Nothing waits on
    // the block yet, so the raise needs none of the wake-ups that raising a counter from 0 sends
    // to the waits for other counts.
    void AddUser(uint32_t index) { gate[index].value.fetch_add(1, std::memory_order_relaxed); }

    FrameGates(const FrameGates&) = delete;
    FrameGates& operator=(const FrameGates&) = delete;
};
