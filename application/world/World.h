// What the world manager needs of a world: its state, the loader's stage step, activation and
// deactivation, unloading into a job of its own steps, and its per-frame work. Engine worlds and
// the test worlds implement it.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct FrameGates;
class World;
class WorldManager;

enum WorldState : uint32_t
{
    kWorldLoading = 0,
    kWorldAborted = 2,
    kWorldActivating = 3,
    kWorldActive = 4,
    kWorldInactive = 6,
    kWorldUnloading = 7,
    kWorldUnloaded = 8,
};

// One queued step of the world manager or of an unload job. The function answers true when the
// step is complete; it is called again on the next run of its phase otherwise.
struct QueuedStep
{
    using Function = bool (*)(void* owner, QueuedStep& step);
    int32_t phase = 0;
    Function function = nullptr;
    fStringA name;
    World* world = nullptr;
    int16_t waitCount = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
};

// First-in first-out steps, run one phase at a time: a step of the other phase at the head holds
// every step behind it.
class WorldStepQueue
{
public:
    void Push(QueuedStep step) { m_steps.PushBack(static_cast<QueuedStep&&>(step)); }
    bool IsEmpty() const { return m_steps.IsEmpty(); }
    uint64_t Count() const { return m_steps.Count(); }
    void RunPhase(int32_t phase, void* owner);
    void Clear() { m_steps.Clear(); }
    QueuedStep& Back() { return m_steps.Back(); }

    // Completes when its count was 0 before the decrement: queued with 1, it holds its phase for
    // one run.
    static bool WaitStep(void* owner, QueuedStep& step);

private:
    fArray<QueuedStep> m_steps;
};

// The load in progress: stage 9 is finished; a stage past 0 with a null result is a failure.
struct WorldLoader
{
    static constexpr uint32_t kFinished = 9;
    World* world = nullptr;
    uint32_t stage = 0;
    void* result = nullptr;
    uint8_t abort = 0;
};

// The world's own unload steps; the manager runs phase 0 with its update and phase 1 during the
// render set-up, and drops the job once the steps are done and the world is unloaded.
struct WorldUnloadJob
{
    World* world = nullptr;
    WorldStepQueue steps;
};

namespace Messaging
{
class Manager;
}

class World
{
public:
    virtual ~World() = default;

    // The world's message manager; null for a world without messaging.
    virtual Messaging::Manager* GetMessageManager() { return nullptr; }
    // The pause notification given before a pause message is posted.
    virtual void NotifyPause(int32_t /*value*/) {}

    virtual const fStringA& Name() const = 0;
    virtual uint32_t State() const = 0;

    // One stage step of the load (game thread, once per frame while the load is pending).
    virtual void AdvanceLoad(WorldLoader& loader) = 0;
    // The load's render-thread part, run during the render set-up.
    virtual void RenderLoadStep() = 0;

    virtual void BeginActivation() = 0;
    virtual void CompleteActivation(bool flag) = 0;
    // The second interface's notification that this is now the active world.
    virtual void OnMadeActive() = 0;
    virtual void BeginDeactivation(bool flag) = 0;
    virtual bool DeactivationStep() = 0;
    virtual void EndDeactivation() = 0;
    // Enters the unloading state and fills the job with the world's unload steps.
    virtual void BeginUnload(WorldUnloadJob& job) = 0;

    virtual void Update(float step, int64_t time) = 0;
    // Adds this frame's users to the completion gates: gate 8 when it has frame tasks, 9 to 12
    // when it is activating or active.
    virtual void AddFrameGateUsers(FrameGates& gates) = 0;
    // Body of the task "World::RunFrameTasks"; runs on any worker.
    virtual void RunFrame(float step) = 0;
};

class WorldFactory
{
public:
    virtual ~WorldFactory() = default;
    virtual World* CreateWorld(const fStringA& name) = 0;
    virtual void DestroyWorld(World* world) = 0;
};

class WorldListener
{
public:
    virtual ~WorldListener() = default;
    virtual void OnWorldCreated(World*) {}
    virtual void OnWorldLoaded(World*) {}
    virtual void OnWorldActivating(World*) {}
    virtual void OnWorldActivated(World*) {}
    virtual void OnWorldInactive(World*) {}
    virtual void OnWorldInactiveLate(World*) {}
    virtual void OnWorldDeactivating(World*) {}
};
