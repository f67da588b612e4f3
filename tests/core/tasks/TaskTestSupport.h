// Runs a test body as a Main-affinity task on the calling thread with a given number of
// workers, optionally with a thread serving the Render queue, and shuts the scheduler down.
#pragma once

#include "kestro/src/core/tasks/TaskScheduler.h"

#include <cstdint>
#include <functional>
#include <thread>

// Volume of the stress loops. Under ThreadSanitizer every fiber switch and atomic costs many
// times more, and the race detector needs each path taken, not taken thousands of times.
#if defined(KESTRO_TSAN)
constexpr uint32_t kTaskStressDivisor = 5;
#else
constexpr uint32_t kTaskStressDivisor = 1;
#endif

inline void RunAsMainTask(uint32_t workers, bool renderThread, const std::function<void()>& body)
{
    TaskScheduler::Init(workers);
    if (!renderThread)
        TaskScheduler::SetAffinityMask(0);
    std::thread render;
    if (renderThread)
        render = std::thread([] { TaskScheduler::RunAffinityThread(kTaskAffinityRender); });
    struct Root
    {
        const std::function<void()>* body;
        bool render;
    } root{&body, renderThread};
    TaskRecord record;
    record.name = "Test::Root";
    record.flags = kTaskAffinityMain | 0x10000000u;
    record.userData = &root;
    record.function = [](void* p) {
        auto* r = static_cast<Root*>(p);
        (*r->body)();
        TaskScheduler::StopAffinityThread(kTaskAffinityMain);
    };
    TaskScheduler::Schedule(&record, nullptr);
    TaskScheduler::RunAffinityThread(kTaskAffinityMain);
    if (renderThread)
    {
        TaskScheduler::StopAffinityThread(kTaskAffinityRender);
        render.join();
    }
    TaskScheduler::Shutdown();
}
