// World states: load end, activation, deactivation behind its hold, and the unload steps.
#include "kestro/src/core/worlds/World.h"

#include "data/prefab/PrefabManager.h"
#include "kestro/src/core/content/OverlayStack.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/entity/PauseMessage.h"
#include "kestro/src/core/world/GameEventMessage.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/world/WorldLog.h"

#include <climits>

namespace
{
// The member function is a template argument, so each instance is a plain function that fits
// QueuedStep::Function. The owner is ignored; the world comes from the step itself.
template <bool (World::*Step)(QueuedStep&)>
bool RunStep(void*, QueuedStep& step)
{
    return (step.world->*Step)(step);
}

void Queue(WorldStepQueue& queue, World* world, int32_t phase, QueuedStep::Function function, const char* name,
           uint8_t startFlag = 0)
{
    QueuedStep step;
    step.phase = phase;
    step.function = function;
    step.name = fStringA(name);
    step.world = world;
    step.flagA = startFlag;
    queue.Push(static_cast<QueuedStep&&>(step));
}
} // namespace

void World::PostEvent(uint32_t event, DeactivationHold* hold)
{
    if (!m_messages)
        return;
    if (GameEventMessage* m = m_messages->Create<GameEventMessage>(GameEventMessage::Event(event), hold))
        m_messages->Post(m);
    else if (hold)
        hold->delivered.store(1, std::memory_order_release);  // nobody can hear it: nothing to wait for
}

void World::CallScript(const char* function)
{
    // A missing script or function is no error: the call is skipped.
    if (!m_script || !m_script->HasFunction(function))
        return;
    WorldScriptScope scope(m_params.scriptHost, &m_serviceTable, GetResourceContext());
    m_script->Call(function);
}

void World::FinishLoad()
{
    PostEvent(GameEventMessage::kLoadFinished, nullptr);
    // A finished load goes straight to inactive, the same state a completed deactivation leaves,
    // so Activate serves both cases.
    m_state = kWorldInactive;
}

void World::AbortLoad()
{
    // An aborted load posts the same event as a finished one; m_state is what tells them apart.
    PostEvent(GameEventMessage::kLoadFinished, nullptr);
    m_state = kWorldAborted;
}

// First half of activation: the world stays in kWorldActivating until CompleteActivation has
// activated the scene graph.
void World::Activate()
{
    m_state = kWorldActivating;
    PauseManager* pause = m_params.pause;
    if (pause)
        pause->GetTimeScalesByLevel(m_levelScales, PauseChannel::All);
    m_scaleOverrides[-1] = 1.0f;
    if (m_lod)
        m_lod->SetEnabled(true);
    if (m_visibility)
        m_visibility->SetActive(true);
    if (m_managers)
        m_managers->ActivateAll(&m_serviceTable, m_params.game);
    ReadWorldTimeScales();
    if (pause)
    {
        // The pause manager's current ranges are sent to this world as messages, so its receivers
        // learn of pauses set before it was activated. A range whose message cannot be created is
        // skipped.
        for (const PauseRange& range : pause->Ranges())
        {
            if (!m_messages)
                break;
            if (PauseMessage* m = m_messages->Create<PauseMessage>(range.firstLevel, range.lastLevel, range.Scale(), pause))
                m_messages->Post(m);
        }
    }
    PostEvent(GameEventMessage::kActivated, nullptr);
    if (!WithholdsScriptActivation())
        CallScript("Activate");
}

void World::CompleteActivation()
{
    if (m_sceneGraph)
        m_sceneGraph->Activate();
    m_state = kWorldActive;
}

void World::RequestDeactivation(bool flag)
{
    // A request while one is pending keeps the first hold: its receivers may still hold it.
    if (m_hold)
        return;
    m_hold = new DeactivationHold();
    // The kind is 1 for true and 2 for false, so 0 is never set here.
    m_hold->kind = flag ? 1 : 2;
    PostEvent(GameEventMessage::kDeactivationRequested, m_hold);
}

// Polled until it answers true, which happens once per request. With delivered set and holds at 2
// it answers false; when holds is back to 0 it frees the hold and deactivates.
bool World::TryDeactivate()
{
    // Until the event has reached every receiver, holds says nothing: a receiver that will hold
    // has not been called yet, and the message still points at the hold.
    if (!m_hold)
        return false;
    // delivered is read first: its acquire load pairs with the release store, so holds taken
    // before delivery was flagged are visible in the second read.
    if (!m_hold->delivered.load(std::memory_order_acquire) || m_hold->holds.load(std::memory_order_acquire) != 0)
        return false;
    // Clearing the pointer lets a later RequestDeactivation start a new hold.
    delete m_hold;
    m_hold = nullptr;
    Deactivate();
    return true;
}

void World::Deactivate()
{
    m_state = kWorldDeactivating;
    PostEvent(GameEventMessage::kDeactivated, nullptr);
    // The script's function runs while level of detail, visibility and the managers are still on.
    CallScript("Deactivate");
    if (m_lod)
        m_lod->SetEnabled(false);
    if (m_visibility)
        m_visibility->SetActive(false);
    if (m_managers)
        m_managers->DeactivateAll(&m_serviceTable, m_params.game);
}

void World::CompleteDeactivation()
{
    if (m_sceneGraph)
        m_sceneGraph->Deactivate();
    m_state = kWorldInactive;
}

// Queues the whole unload in order. The phases run 0 four times, 1, 0, 1, 0 twice, 1 twice, 0, and
// a step that is not complete holds all those behind it. The script therefore goes before the
// managers, and the managers before the render world and the content. Moving a step or changing
// its phase alters what still exists when it runs.
void World::BeginUnload(WorldStepQueue& queue)
{
    m_state = kWorldUnloading;
    Queue(queue, this, 0, &RunStep<&World::UnloadRunScript>, "World::UnloadRunScript");
    Queue(queue, this, 0, &RunStep<&World::UnloadReleaseScript>, "World::UnloadReleaseScript");
    Queue(queue, this, 0, &RunStep<&World::UnloadWaitFrame>, "World::UnloadWaitFrame", 1);
    Queue(queue, this, 0, &RunStep<&World::UnloadGameStep>, "World::UnloadGameStep");
    Queue(queue, this, 1, &RunStep<&World::UnloadReleaseRenderRequests>, "World::UnloadReleaseRenderRequests");
    Queue(queue, this, 0, &RunStep<&World::UnloadStopManagers>, "World::UnloadStopManagers");
    Queue(queue, this, 1, &RunStep<&World::UnloadFreeManagerData>, "World::UnloadFreeManagerData");
    Queue(queue, this, 0, &RunStep<&World::UnloadShutDownManagers>, "World::UnloadShutDownManagers");
    Queue(queue, this, 0, &RunStep<&World::UnloadWaitForScriptCollection>, "World::UnloadWaitForScriptCollection");
    Queue(queue, this, 1, &RunStep<&World::UnloadReleaseRenderWorld>, "World::UnloadReleaseRenderWorld");
    Queue(queue, this, 1, &RunStep<&World::UnloadReleaseContent>, "World::UnloadReleaseContent");
    Queue(queue, this, 0, &RunStep<&World::UnloadFinish>, "World::UnloadFinish");
}

bool World::UnloadRunScript(QueuedStep&)
{
    if (!m_script)
        return true;
    WorldScriptScope scope(m_params.scriptHost, &m_serviceTable, GetResourceContext());
    // HasFunction is asked only before the first resume. While m_scriptRunning is set the
    // coroutine is suspended, and each run of this step resumes it once.
    if (!m_scriptRunning && !m_script->HasFunction("Unload"))
        return true;
    m_scriptRunning = m_script->ResumeCoroutine("Unload");
    return !m_scriptRunning;
}

bool World::UnloadReleaseScript(QueuedStep&)
{
    WorldScriptScope scope(m_params.scriptHost, &m_serviceTable, GetResourceContext());
    delete m_script;
    m_script = nullptr;
    // The mark is taken after the script is deleted, so UnloadWaitForScriptCollection counts only
    // cycles that end later.
    if (m_params.scriptHost)
        m_scriptCollectionMark = m_params.scriptHost->CompletedCollectionCycles();
    return true;
}

bool World::UnloadWaitFrame(QueuedStep& step)
{
    // Queued with flag 1: the first run clears it and answers false, the second completes, so the
    // queue is held for one run of phase 0.
    if (step.flagA)
    {
        step.flagA = 0;
        return false;
    }
    return true;
}

bool World::UnloadReleaseRenderRequests(QueuedStep&)
{
    if (m_params.renderSystem)
        m_params.renderSystem->ReleasePendingRequests(*this);
    return true;
}

bool World::UnloadStopManagers(QueuedStep&)
{
    // Frame tasks are switched off before the managers they might use are stopped.
    m_frameTasksEnabled = false;
    if (m_managers)
    {
        for (uint32_t id = 0; id < m_managers->ManagerCount(); ++id)
            if (ComponentManagerBase* m = m_managers->Manager(id))
                m->StopAndDisconnect();
    }
    if (m_sceneGraph && m_messages)
        m_sceneGraph->RemoveParticleParameterReceiver(*m_messages);
    return true;
}

bool World::UnloadFreeManagerData(QueuedStep&)
{
    if (m_managers)
        m_managers->FreeDataAll(m_managers->Present());
    return true;
}

bool World::UnloadShutDownManagers(QueuedStep&)
{
    if (!m_managers)
        return true;
    // The mask is read once, before the shutdown, so that ShutdownAll and DeleteAll work on the
    // same set.
    const ComponentMask present = m_managers->Present();
    m_managers->ShutdownAll(present);
    if (m_scriptInterfaces)
    {
        m_scriptInterfaces->Release();
        m_scriptInterfaces->Shutdown();
        delete m_scriptInterfaces;
        m_scriptInterfaces = nullptr;
    }
    ReleaseAPITable();
    // The entity manager is reset between the managers' shutdown and their deletion, while the
    // manager objects still exist.
    if (m_entityManager)
        m_entityManager->Reset();
    m_managers->DeleteAll(present);
    return true;
}

bool World::UnloadWaitForScriptCollection(QueuedStep&)
{
    WorldScriptHost* host = m_params.scriptHost;
    if (!host)
        return true;
    host->CollectionStep();
    const int32_t count = host->CompletedCollectionCycles();
    // A count below the mark means the counter wrapped round since the mark was taken.
    const int64_t mark = count < m_scriptCollectionMark ? int64_t(INT32_MIN) : int64_t(m_scriptCollectionMark);
    // With a mark of 10 the step completes at 13; a cycle already under way at the mark counts as
    // the first. The sum is 64-bit, so a mark near INT32_MAX does not overflow. After a wrap the
    // mark becomes INT32_MIN, and the wait ends at INT32_MIN + 3.
    return int64_t(count) >= mark + 3;
}

bool World::UnloadReleaseRenderWorld(QueuedStep&)
{
    if (m_sceneGraph)
        m_sceneGraph->ReleaseRenderWorld();
    return true;
}

bool World::UnloadReleaseContent(QueuedStep&)
{
    // A retry enters here again and repeats the prefab shutdown, so that call must bear
    // repetition.
    if (m_overlayStack)
    {
        // The prefab items point into the stack's archives: they go before the archives do.
        if (m_prefabs)
            m_prefabs->Shutdown();
        // A few overlays per frame; the step is retried until the stack is empty.
        if (!m_overlayStack->ReleaseStep())
            return false;
        delete m_overlayStack;
        m_overlayStack = nullptr;
    }
    // Reached only when the stack is gone; until then a retry leaves with the context still set.
    m_resourceContext = nullptr;
    ReleaseLoadContexts();
    return true;
}

bool World::UnloadFinish(QueuedStep&)
{
    if (m_params.scriptHost)
        m_params.scriptHost->FinishCollections();
    // Set last, since the unload job is dropped once the world reads as unloaded.
    m_state = kWorldUnloaded;
    return true;
}
