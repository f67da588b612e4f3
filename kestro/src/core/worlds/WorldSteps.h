// The queued steps by which worlds are loaded, switched and unloaded over frames: the world
// manager's sequences and each world's unload steps. A step answers true when it is complete and
// is called again on the next run of its phase otherwise; phase 0 runs in the world manager's
// update, phase 1 in the render set-up.
#pragma once

#include "kestro/src/core/worlds/WorldLoader.h"

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class World;

enum WorldState : uint32_t
{
    kWorldLoading = 0,
    kWorldLoaded = 1,
    kWorldAborted = 2,
    kWorldActivating = 3,
    kWorldActive = 4,
    kWorldDeactivating = 5,
    kWorldInactive = 6,
    kWorldUnloading = 7,
    kWorldUnloaded = 8,
};

struct QueuedStep
{
    using Function = bool (*)(void* owner, QueuedStep& step);
    int32_t phase = 0;
    Function function = nullptr;
    fStringA name;
    World* world = nullptr;
    int16_t waitCount = 0;
    uint8_t flagA = 0;  // an unload step's start flag
    uint8_t flagB = 0;
    // A load request's presentation object (the caller's; may be null).
    WorldLoadPresentation* presentation = nullptr;
};

// First-in first-out steps, run one phase at a time: a step of the other phase at the head holds
// every step behind it.
class WorldStepQueue
{
public:
    void Push(QueuedStep step) { m_steps.PushBack(static_cast<QueuedStep&&>(step)); }
    bool IsEmpty() const { return m_steps.IsEmpty(); }
    uint64_t Count() const { return m_steps.Count(); }
    void RunPhase(int32_t phase, void* owner)
    {
        while (!m_steps.IsEmpty() && m_steps[0].phase == phase)
        {
            if (!m_steps[0].function(owner, m_steps[0]))
                return;
            m_steps.Erase(uint64_t{0});
        }
    }
    void Clear() { m_steps.Clear(); }
    QueuedStep& Back() { return m_steps.Back(); }
    const QueuedStep& Front() const { return m_steps[0]; }

    // Completes when its count was 0 before the decrement: queued with 1, it holds its phase for
    // one run.
    static bool WaitStep(void*, QueuedStep& step) { return step.waitCount-- == 0; }

private:
    fArray<QueuedStep> m_steps;
};


// The world's own unload steps; the manager runs phase 0 with its update and phase 1 during the
// render set-up, and drops the job once the steps are done and the world is unloaded.
struct WorldUnloadJob
{
    World* world = nullptr;
    WorldStepQueue steps;
};
