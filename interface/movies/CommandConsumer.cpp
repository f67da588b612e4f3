// The render-thread command queue of the interface kit and its consume loop.
#include "interface/movies/CommandConsumer.h"

#include "interface/movies/RenderHAL.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/PlatformSync.h"

#include <new>
#include <sched.h>

namespace movies
{
namespace
{
// The synchronous path's record for a caller that is not a fiber: the scheduler frees the
// record after the body (owned record), so the caller waits only for the event, which the body
// signals as its last touch of the caller's stack.
struct CommandWaitRecord
{
    TaskRecord record;
    uikit::RenderCommand* command;
    PlatformEvent* done;
};

void RunCommandAndSignal(void* data)
{
    auto* w = static_cast<CommandWaitRecord*>(data);
    w->command->Execute();
    w->command->Release();
    w->done->Signal();
}
}  // namespace

CommandConsumer::CommandConsumer()
{
    m_task.function = &ConsumeLoop;
    m_task.userData = &m_ring;
    m_task.name = "movies::CommandConsumer";
    m_task.flags = kTaskAffinityRender;
    if (m_ring.Valid())
        TaskScheduler::Schedule(&m_task, &m_taskCounter);
}

void CommandConsumer::QueryInterfaces(uikit::RenderInterfaces& out)
{
    out = uikit::RenderInterfaces();
    if (!m_hal)
        return;
    out.textureManager = m_hal->TextureService();
    out.hal = m_hal;
    out.renderThreadId = m_hal->RenderThreadId();
}

CommandConsumer::~CommandConsumer()
{
    if (!m_ring.Valid())
        return;
    // Close spins for the lock word (a destructor does not park for it), then wakes the
    // consumer, which drains what is left and ends.
    m_ring.Close();
    if (m_taskCounter.Get() == 0)
        return;
    if (TaskScheduler::CurrentTaskFiber())
        TaskScheduler::WaitForCounter(&m_taskCounter);
    else
        while (m_taskCounter.Get() != 0)
            sched_yield();
}

void CommandConsumer::Push(uikit::RenderCommand* command)
{
    if (TaskScheduler::IsAffinityThread(kTaskAffinityRender))
    {
        command->Execute();
        return;
    }
    command->AddRef();
    if (TaskScheduler::CurrentTaskFiber())
    {
        m_ring.Send(command);
        return;
    }
    // An OS thread outside the task system cannot park: it spins for the lock word and for room.
    fTaskChannelCore& core = m_ring.Core();
    for (;;)
    {
        if (core.TryLock())
        {
            if (core.count < core.capacity)
            {
                static_cast<uikit::RenderCommand**>(core.buffer)[core.writeIndex] = command;
                core.EndSend();
                return;
            }
            core.UnlockWord();
        }
        fSpinBackoff(32);
    }
}

bool CommandConsumer::RunOnRenderThreadAndWait(uikit::RenderCommand* command)
{
    if (TaskScheduler::IsAffinityThread(kTaskAffinityRender))
    {
        command->Execute();
        return true;
    }
    command->AddRef();
    if (TaskScheduler::CurrentTaskFiber())
    {
        TaskRecord record;
        record.function = &RunAndRelease;
        record.userData = command;
        record.flags = kTaskAffinityRender;
        TaskCounter counter;
        TaskScheduler::Schedule(&record, &counter);
        if (counter.Get() != 0)
            TaskScheduler::WaitForCounter(&counter);
        return true;
    }
    PlatformEvent done;
    void* storage = MemAllocAligned(16, sizeof(CommandWaitRecord));
    if (!storage)
    {
        command->Release();
        return false;
    }
    auto* w = new (storage) CommandWaitRecord{};
    w->command = command;
    w->done = &done;
    w->record.function = &RunCommandAndSignal;
    w->record.userData = w;
    w->record.flags = kTaskAffinityRender | kTaskFlagOwnedRecord;
    TaskScheduler::Schedule(&w->record, nullptr);
    done.Wait();
    return true;
}

uint32_t CommandConsumer::PendingCount()
{
    fTaskChannelCore& core = m_ring.Core();
    while (!core.TryLock())
        fSpinBackoff(32);
    const uint32_t n = core.count;
    core.UnlockWord();
    return n;
}

void CommandConsumer::ConsumeLoop(void* ring)
{
    auto* channel = static_cast<fTaskBufferedChannel<uikit::RenderCommand*>*>(ring);
    uikit::RenderCommand* command = nullptr;
    while (channel->Receive(&command))
    {
        command->Execute();
        command->Release();
        // One command a turn, so a burst does not keep other render work off the thread.
        TaskScheduler::Yield();
    }
}

void CommandConsumer::RunAndRelease(void* command)
{
    auto* c = static_cast<uikit::RenderCommand*>(command);
    c->Execute();
    c->Release();
}
}  // namespace movies
