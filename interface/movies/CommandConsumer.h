// The interface kit's render-thread command queue: a ring of 512 commands drained in push order
// by one long-lived task, "movies::CommandConsumer", on the Render affinity queue. A command
// pushed on the render thread runs at once. Fibers park for the ring's lock and for room; other
// OS threads (the kit's loader threads) spin for them instead, since they cannot park.
#pragma once

#include "interface/kit/KitRenderCommand.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/tasks/fTaskBufferedChannel.h"

#include <cstdint>

namespace movies
{
class RenderHAL;

class CommandConsumer final : public uikit::RenderCommandQueue
{
public:
    static constexpr uint32_t kCapacity = 512;

    // Schedules the consumer task; the task scheduler must be running.
    CommandConsumer();
    // Closes the ring and returns once the task has run every command left and ended.
    ~CommandConsumer() override;
    CommandConsumer(const CommandConsumer&) = delete;
    CommandConsumer& operator=(const CommandConsumer&) = delete;

    // False when the ring could not be allocated (nothing was scheduled then).
    bool Valid() const { return m_ring.Valid(); }

    // Any thread. The consumer holds a reference while the command waits.
    void Push(uikit::RenderCommand* command) override;
    // The HAL's texture manager, the HAL and the render thread it recorded; nulls and 0 without
    // a HAL. Any thread while the HAL lives.
    void QueryInterfaces(uikit::RenderInterfaces& out) override;
    // Runs one command on the render thread and returns after it ran. Any thread: a fiber
    // parks on a counter, another OS thread sleeps on an event. False (the command not run)
    // only when an OS thread's task record could not be allocated.
    bool RunOnRenderThreadAndWait(uikit::RenderCommand* command);

    // The HAL that uses this consumer: its constructor stores itself here and its destructor
    // takes itself out again (the consumer outlives it: it drains its ring after the HAL went).
    // Set-up and tear-down thread only, like the count below.
    void SetHAL(RenderHAL* hal) { m_hal = hal; }
    RenderHAL* HAL() const { return m_hal; }
    // Plain count: only the set-up and tear-down on one thread change it.
    int32_t AddRef() { return ++m_refs; }
    int32_t Release() { return --m_refs; }
    // Commands waiting in the ring (a moment's look; for tests and the interface line).
    uint32_t PendingCount();

private:
    static void ConsumeLoop(void* ring);
    static void RunAndRelease(void* command);

    RenderHAL* m_hal = nullptr;
    int32_t m_refs = 1;
    TaskRecord m_task;
    TaskCounter m_taskCounter;
    fTaskBufferedChannel<uikit::RenderCommand*> m_ring{kCapacity};
};
}  // namespace movies
