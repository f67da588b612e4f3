// The suspended-task report: the scheduler's state and, for every parked fiber, its wait and
// its call stack with symbols. Meant for a stopped program (crash handling, a debugger call).
#pragma once

#include <cstdint>

class fStringA;

struct TaskFiber;

class fTask
{
public:
    // Builds the report into a scratch string and drops it (a debugger reads it on the way).
    // Exported from the program for debuggers and tools.
    __attribute__((visibility("default"), noinline)) static void PrintSuspendedCallStacks();
    // Appends the report to `out`. The calling thread must itself be a fiber.
    static void WriteSuspendedCallStacks(fStringA* out);
    static const char* GetFiberStateName(uint32_t state);
};
