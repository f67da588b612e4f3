// Task thread plan from the stored options.
#include "kestro/src/core/startup/TaskThreadPlan.h"

#include "kestro/src/core/startup/CommandLine.h"

#include <cstdlib>
#include <sched.h>

// Works out how many task threads the run loop starts. The three-argument overload does the
// arithmetic, and the one-argument overload reads the limit and the single-threaded switch from
// the command line and passes them on. With 8 processors and no limit, 2 are reserved and 6
// workers remain; with 1 processor, 1 is reserved, leaving no workers and no render thread.
// Because at most as many are reserved as exist, the unsigned subtraction cannot wrap.
TaskThreadPlan ComputeTaskThreadPlan(uint32_t usableProcessors, uint32_t workerLimit, bool singleThreaded)
{
    TaskThreadPlan plan;
    plan.processors = singleThreaded ? 1u : (usableProcessors ? usableProcessors : 1u);
    const uint32_t reserved = plan.processors < 2 ? plan.processors : 2;
    const uint32_t available = plan.processors - reserved;
    plan.workers = workerLimit < available ? workerLimit : available;
    plan.renderThread = reserved == 2;
    return plan;
}

TaskThreadPlan ComputeTaskThreadPlan(uint32_t usableProcessors)
{
    // The largest unsigned value means no limit: the minimum taken later then yields the
    // processors left over.
    uint32_t maxWorkers = 0xFFFFFFFFu;
    const int32_t at = CommandLine::Find("-maxworkers");
    // A negative limit is no limit (the option table refuses it with a warning), not a wrapped one.
    if (at >= 0 && static_cast<uint32_t>(at) + 1 < CommandLine::Count() && CommandLine::Entries()[at + 1][0] != '-')
        maxWorkers = static_cast<uint32_t>(strtoul(CommandLine::Entries()[at + 1], nullptr, 10));
    return ComputeTaskThreadPlan(usableProcessors, maxWorkers, CommandLine::Find("-singlethreaded") >= 0);
}

uint32_t CachedUsableProcessors()
{
    // The function-local static is initialised once even under concurrent first calls, so affinity
    // changes made later are not seen.
    static const uint32_t count = CountUsableProcessors();
    return count;
}

uint32_t CountUsableProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
    {
        const int n = CPU_COUNT(&set);
        return n > 0 ? static_cast<uint32_t>(n) : 1u;
    }
    return 1;
}
