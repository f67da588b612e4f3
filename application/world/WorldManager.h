// Life cycle of the application's worlds: loads, one active world at a time, deactivation,
// unloading and destruction, spread over frames as queued steps of two phases (phase 0 in the
// game-speed step, phase 1 in the render set-up). Used only by the fiber that runs the frame.
#pragma once

#include "application/world/World.h"
#include "kestro/src/core/debug/DebugScreen.h"
#include "kestro/src/core/entity/DebugValue.h"

#include <cstdint>

class ResourceProvider;
class ResourceContext;
class ScriptAPIs;
class WorldLoadServices;

class WorldManager final : public IDebugValue
{
public:
    enum Status : uint32_t
    {
        kReady = 0,
        kFailed = 1,
        kLoading = 2,
        kAborted = 3,
        kNotPresent = 4,
    };

    // World descriptions are looked up in `resources` (none without it).
    explicit WorldManager(WorldFactory* factory, ResourceProvider* resources = nullptr)
        : m_factory(factory), m_resources(resources)
    {
    }
    // Frees the queued steps and jobs; destroys no world.
    ~WorldManager() override;
    WorldManager(const WorldManager&) = delete;
    WorldManager& operator=(const WorldManager&) = delete;

    // Loads started from now on run through the loader's states over these services, with the
    // worlds' archives laid over base; without services a world loads through its own stages.
    void SetLoadServices(WorldLoadServices* services, ResourceContext* base)
    {
        m_loadServices = services;
        m_loadBase = base;
    }

    // The application's engine-wide scripting-interface set; null while there is none.
    void SetScriptAPIs(ScriptAPIs* apis) { m_scriptAPIs = apis; }
    ScriptAPIs* GetScriptAPIs() const { return m_scriptAPIs; }

    World* FindWorld(const fStringA& name) const;
    // The presentation object (a loading screen; null for none) is the caller's and must outlive
    // the load: it is begun and waited on when the world's description asks for it.
    bool LoadWorld(const fStringA& name, WorldLoadPresentation* presentation = nullptr);
    bool CancelLoad(const fStringA& name);
    static bool IsWorldLoaded(const World* world);
    uint32_t GetWorldStatus(const fStringA& name) const;
    bool ActivateWorld(World* world, bool flag);
    static bool IsWorldActive(const World* world);
    World* GetActiveWorld() const { return m_active; }
    bool DeactivateWorld(bool flag);
    bool UnloadWorld(World* world);
    void AddListener(WorldListener* listener) { m_listeners.PushBack(listener); }
    // Applied before the next notification.
    void RemoveListener(WorldListener* listener) { m_pendingRemovals.PushBack(listener); }
    bool IsIdle() const { return m_steps.IsEmpty(); }
    // The data of the "WorldDesc" resource of that name, or null.
    void* FindWorldDescription(const fStringA& name) const;

    // Phase 0 of the frame: the load's stage step, phase 0 steps, unload jobs, world updates.
    void Update(float step, int64_t time);
    // Phase 1 (render set-up), then each unload job's phase 1.
    void RunPhase(int32_t phase);
    void RunRenderPhase();
    // Quit handling and removal of unloaded worlds, before the worlds' pre-frame step.
    void Maintain();

    // The worlds that run frame tasks, each once: the pending load's, the active one, then each
    // unloading one. The frame gates and the render-thread load step go to exactly these.
    template <class Fn>
    void ForEachFrameWorld(Fn&& fn) const;
    // Schedules one "World::RunFrameTasks" task per frame world and waits for all (a fiber wait).
    void RunFrameTasks(float step);
    // The same for a list of worlds, however many.
    static void RunWorldFrames(World* const* worlds, uint64_t count, float step);

    // From here on no load or activation starts, and a pending load is cancelled: it ends
    // aborted at its next stage, so the quit never waits on a load that cannot finish.
    void SetQuitting();
    bool IsQuitting() const { return m_quitting != 0; }
    // No queued step and no world left in either list.
    bool IsEmpty() const { return m_steps.IsEmpty() && m_worlds.IsEmpty() && m_unloads.IsEmpty() && !m_pending; }
    // True while nothing is queued and no load is pending: the frames count toward run time.
    bool CountsTowardRunTime() const { return m_steps.IsEmpty() && !m_pending; }
    // The primary world is the active one; the second slot is the pending load's world.
    World* PrimaryWorld() const { return m_active; }
    World* PendingWorld() const { return m_pending ? m_pending->world : nullptr; }
    const fArray<World*>& Worlds() const { return m_worlds; }
    // Debug value: its name, and a report that is always empty.
    const char* GetDebugValueName() const override { return "WorldManager"; }
    void WriteReport(DebugReportOutput&) const override {}

    // Worlds Maintain has destroyed so far.
    uint64_t DestroyedWorldCount() const { return m_destroyedWorlds; }

private:
    using Notify = void (WorldListener::*)(World*);
    void NotifyListeners(Notify notify, World* world);
    void Queue(int32_t phase, QueuedStep::Function function, World* world, uint8_t flag = 0, int16_t wait = 0);
    void QueueDeactivation(bool flag);

    static bool StepCreate(void* owner, QueuedStep& step);
    static bool StepCheckLoad(void* owner, QueuedStep& step);
    static bool StepBeginDeactivation(void* owner, QueuedStep& step);
    static bool StepDeactivation(void* owner, QueuedStep& step);
    static bool StepNotifyDeactivating(void* owner, QueuedStep& step);
    static bool StepBeginActivation(void* owner, QueuedStep& step);
    static bool StepClearActive(void* owner, QueuedStep& step);
    static bool StepSetActive(void* owner, QueuedStep& step);
    static bool StepEndDeactivation(void* owner, QueuedStep& step);
    static bool StepCompleteActivation(void* owner, QueuedStep& step);

    WorldFactory* m_factory;
    ResourceProvider* m_resources;
    WorldLoadServices* m_loadServices = nullptr;
    ResourceContext* m_loadBase = nullptr;
    ScriptAPIs* m_scriptAPIs = nullptr;
    uint8_t m_quitting = 0;
    fArray<World*> m_worlds;
    World* m_active = nullptr;
    WorldStepQueue m_steps;
    WorldLoader* m_pending = nullptr;
    fArray<WorldUnloadJob*> m_unloads;
    fArray<WorldListener*> m_listeners;
    fArray<WorldListener*> m_pendingRemovals;
    uint64_t m_destroyedWorlds = 0;
    static constexpr uint64_t kStackFrameWorlds = 64;
    // Inert (no name, no pages); registered for as long as the manager exists.
    DebugScreen m_debugScreen;
};

template <class Fn>
void WorldManager::ForEachFrameWorld(Fn&& fn) const
{
    World* pending = PendingWorld();
    if (pending)
        fn(pending);
    if (m_active && m_active != pending)
        fn(m_active);
    for (WorldUnloadJob* job : m_unloads)
    {
        if (job->world != pending && job->world != m_active)
            fn(job->world);
    }
}
