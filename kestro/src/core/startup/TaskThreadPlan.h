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

// From the processors the system gives, the worker limit and the single-threaded setting; the
// limit and the processors left after the reserved ones compare as unsigned numbers.
TaskThreadPlan ComputeTaskThreadPlan(uint32_t usableProcessors, uint32_t workerLimit, bool singleThreaded);
// The same from the command-line store.
TaskThreadPlan ComputeTaskThreadPlan(uint32_t usableProcessors);
// Usable processors of this process (its CPU affinity), at least 1.
uint32_t CountUsableProcessors();
// CountUsableProcessors asked once per process; later calls answer the first count.
uint32_t CachedUsableProcessors();
