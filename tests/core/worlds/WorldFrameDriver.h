// The application's side of one frame, for tests that run worlds without the application: the
// worlds' frame work runs as one dispatch task beside the render set-up, and the frame gates are
// opened and awaited in the application's order.
#pragma once

#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/worlds/FrameGates.h"

#include <functional>

// dispatch runs as a task (the worlds' "World::RunFrameTasks"); renderSetup as a render task;
// scripts, when given, on the calling fiber once gate 10 is open, where the application runs its
// scripts beside the worlds' frame tasks.
inline void DriveFrameGates(FrameGates& gates, const std::function<void()>& dispatch, const std::function<void()>& renderSetup,
                            const std::function<void()>& scripts = {})
{
    TaskRecord d, s, r;
    TaskCounter dc, sc, rc;
    d.name = "BaseGame::RunWorldFrame_Dispatch";
    d.userData = const_cast<std::function<void()>*>(&dispatch);
    d.function = [](void* p) { (*static_cast<std::function<void()>*>(p))(); };
    TaskScheduler::Schedule(&d, &dc);
    s.name = "BaseGame::RenderSetupRT";
    s.userData = const_cast<std::function<void()>*>(&renderSetup);
    s.flags = kTaskAffinityRender;
    s.function = [](void* p) { (*static_cast<std::function<void()>*>(p))(); };
    TaskScheduler::Schedule(&s, &sc);
    TaskScheduler::WaitForCounter(&sc);
    for (uint32_t g : {0u, 6u, 4u})
        TaskScheduler::DecrementCounter(&gates.gate[g]);
    r.name = "BaseGame::RenderRT";
    r.userData = &gates;
    r.flags = kTaskAffinityRender;
    r.function = [](void* p) { TaskScheduler::WaitForCounter(&static_cast<FrameGates*>(p)->gate[12]); };
    TaskScheduler::Schedule(&r, &rc);
    TaskScheduler::WaitForCounter(&gates.gate[9]);
    TaskScheduler::DecrementCounter(&gates.gate[5]);
    TaskScheduler::WaitForCounter(&gates.gate[10]);
    if (scripts)
        scripts();
    TaskScheduler::DecrementCounter(&gates.gate[2]);
    TaskScheduler::WaitForCounter(&rc);
    TaskScheduler::DecrementCounter(&gates.gate[1]);
    TaskScheduler::WaitForCounter(&gates.gate[8]);
    TaskScheduler::WaitForCounter(&gates.gate[11]);
    TaskScheduler::DecrementCounter(&gates.gate[3]);
    TaskScheduler::WaitForCounter(&dc);
}
