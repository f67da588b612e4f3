// The task threads the run loop starts: processors counted (1 with "-singlethreaded"),
// min(processors, 2) reserved for the Main and Render queues, and min("-maxworkers",
// processors - reserved) workers; a "Render" thread only when two are reserved.
#pragma once

#include <cstdint>

struct TaskThreadPlan
{
    uint32_t processors = 1;
    uint32_t workers = 0;
    bool renderThread = false;
};

// From the command-line store and the given count of usable processors.
TaskThreadPlan ComputeTaskThreadPlan(uint32_t usableProcessors);
// Usable processors of this process (its CPU affinity), at least 1.
uint32_t CountUsableProcessors();
