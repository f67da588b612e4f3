// A world without content for the shell's tests: loads in a given number of stage steps, can
// fail or be aborted, deactivates in a given number of steps, unloads through one step of its
// own, and runs a frame that waits on its release gates and completes the gates it took.
#pragma once

#include "application/world/FrameGates.h"
#include "application/world/World.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <atomic>
#include <vector>

// Stands in for an engine world by moving through the world states with plain counters instead of
// content. Loading and deactivation advance one step per call, while unloading hands a step to the
// job and reaches its final state only when that step runs. For a frame, AddFrameGateUsers must
// come before RunFrame, because it stores the gates and the choice of which of them this world has
// to complete.
class FakeWorld final : public World
{
public:
    explicit FakeWorld(const fStringA& name) : m_name(name) {}

    uint32_t loadSteps = 2;
    // Entries of a map the world fills while it loads: container nodes it gives back when it goes.
    uint32_t mapEntries = 0;
    fHashMap<uint64_t, uint64_t> map;
    bool failLoad = false;
    uint32_t deactivationSteps = 1;
    std::atomic<uint32_t> frames{0};
    Messaging::Manager* messages = nullptr;
    std::vector<int32_t> pauseNotifications;

    Messaging::Manager* GetMessageManager() override { return messages; }
    void NotifyPause(int32_t value) override { pauseNotifications.push_back(value); }

    const fStringA& Name() const override { return m_name; }
    uint32_t State() const override { return m_state; }

    void AdvanceLoad(WorldLoader& loader) override
    {
        if (loader.stage == WorldLoader::kFinished)
            return;
        // Abort is looked at before failLoad and the step count. The world still becomes the
        // loader's result, so an aborted world is handed over and can be unloaded.
        if (loader.abort)
        {
            loader.result = this;
            loader.stage = WorldLoader::kFinished;
            m_state = kWorldAborted;
            return;
        }
        loader.stage = 1;  // loading; 9 only when finished
        // Starting at the current size makes this a one-time fill: with mapEntries at 100 the
        // first step inserts keys 0 to 99, and later steps insert nothing.
        for (uint64_t i = map.Size(); i < mapEntries; ++i)
            map.Insert(i, i);
        // A failing load never sets a result and never reaches the finished stage; the world's
        // state stays at loading.
        if (!failLoad)
            loader.result = this;
        // The count goes up before the comparison: with loadSteps 2 the first call leaves the
        // loader at stage 1 and the second finishes. A value of 0 also finishes on the first call.
        if (!failLoad && ++m_loadStepsDone >= loadSteps)
        {
            loader.stage = WorldLoader::kFinished;
            m_state = kWorldInactive;
        }
    }
    void RenderLoadStep() override {}
    void BeginActivation() override { m_state = kWorldActivating; }
    void CompleteActivation(bool) override { m_state = kWorldActive; }
    void OnMadeActive() override {}
    void BeginDeactivation(bool) override { m_deactivationLeft = deactivationSteps; }
    // The zero test comes first so that the unsigned count can't wrap. With 2 steps the calls
    // return false, then true; with 0 the first call returns true.
    bool DeactivationStep() override { return m_deactivationLeft == 0 || --m_deactivationLeft == 0; }
    void EndDeactivation() override { m_state = kWorldInactive; }
    void BeginUnload(WorldUnloadJob& job) override
    {
        m_state = kWorldUnloading;
        QueuedStep step;
        step.world = this;
        // The lambda captures nothing, so the world reaches it through the step's own world field.
        step.function = [](void*, QueuedStep& s) {
            static_cast<FakeWorld*>(s.world)->m_state = kWorldUnloaded;
            return true;
        };
        job.steps.Push(static_cast<QueuedStep&&>(step));
    }
    void Update(float, int64_t) override {}

    void AddFrameGateUsers(FrameGates& gates) override
    {
        m_gates = &gates;
        // The choice is remembered rather than worked out again in RunFrame: a state change in
        // between would otherwise make the decrements differ from the users added.
        m_tookActiveGates = m_state == kWorldActivating || m_state == kWorldActive;
        gates.AddUser(8);
        if (m_tookActiveGates)
        {
            for (uint32_t g = 9; g <= 12; ++g)
                gates.AddUser(g);
        }
    }
    // Each gate registered above is decremented exactly once: 8 for any world, and 9 to 12 only
    // when the active gates were taken. The waits are on other gates, 0, 5, 2, 1 and 3, so the
    // world never waits for a gate it has to complete itself. The frame is counted only after the
    // last wait.
    void RunFrame(float) override
    {
        FrameGates& g = *m_gates;
        if (m_tookActiveGates)
        {
            TaskScheduler::WaitForCounter(&g.gate[0]);
            TaskScheduler::DecrementCounter(&g.gate[12]);
            TaskScheduler::DecrementCounter(&g.gate[9]);
            TaskScheduler::WaitForCounter(&g.gate[5]);
            TaskScheduler::DecrementCounter(&g.gate[10]);
            TaskScheduler::WaitForCounter(&g.gate[2]);
            TaskScheduler::DecrementCounter(&g.gate[11]);
        }
        TaskScheduler::WaitForCounter(&g.gate[1]);
        TaskScheduler::DecrementCounter(&g.gate[8]);
        TaskScheduler::WaitForCounter(&g.gate[3]);
        frames.fetch_add(1);
    }

    uint32_t m_state = kWorldLoading;

private:
    fStringA m_name;
    uint32_t m_deactivationLeft = 0;
    uint32_t m_loadStepsDone = 0;
    FrameGates* m_gates = nullptr;
    bool m_tookActiveGates = false;
};

class FakeWorldFactory final : public WorldFactory
{
public:
    World* CreateWorld(const fStringA& name) override
    {
        FakeWorld* world = new FakeWorld(name);
        world->loadSteps = loadSteps;
        world->mapEntries = mapEntries;
        world->failLoad = failNext;
        // The failure applies to one world only; the next one created loads normally unless the
        // flag is set again.
        failNext = false;
        ++created;
        return world;
    }
    void DestroyWorld(World* world) override
    {
        ++destroyed;
        delete world;
    }
    uint32_t loadSteps = 2;
    uint32_t mapEntries = 0;
    bool failNext = false;
    uint32_t created = 0;
    uint32_t destroyed = 0;
};
