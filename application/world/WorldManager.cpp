// World manager: queued steps, listeners in list order, quit by deactivating and unloading.
#include "application/world/WorldManager.h"

#include "application/WorldDescriptions.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <new>
#include <strings.h>

namespace
{
// Runs world loads, switches, unloads and the quit as small steps spread over frames. Load,
// activation and deactivation requests are taken only while the step queue is empty; Update then
// runs phase 0 and RunRenderPhase phase 1, and a step that returns false is asked again. A loading
// world is held by m_pending and joins m_worlds once StepCheckLoad finds its loader finished.
// Unloads have jobs of their own, and Maintain removes and destroys the worlds that have reached
// the unloaded state.
bool SameName(const fStringA& a, const fStringA& b)
{
    return strcasecmp(a.CStr(), b.CStr()) == 0;
}

template <class T>
T* NewEngine()
{
    void* mem = MemAllocAligned(alignof(T) < 16 ? 16 : alignof(T), sizeof(T));
    return mem ? new (mem) T() : nullptr;
}

template <class T>
void DeleteEngine(T* p)
{
    if (!p)
        return;
    p->~T();
    MemFree(p);
}

struct FrameTaskData
{
    World* world;
    float step;
};

void RunWorldFrameTask(void* p)
{
    auto* data = static_cast<FrameTaskData*>(p);
    data->world->RunFrame(data->step);
}
} // namespace

WorldManager::~WorldManager()
{
    DeleteEngine(m_pending);
    for (WorldUnloadJob* job : m_unloads)
        DeleteEngine(job);
}

World* WorldManager::FindWorld(const fStringA& name) const
{
    // Searches finished loads only: a pending world is not in m_worlds yet, while an unloading one
    // is found until Maintain removes it.
    for (World* world : m_worlds)
    {
        if (SameName(world->Name(), name))
            return world;
    }
    return nullptr;
}

void* WorldManager::FindWorldDescription(const fStringA& name) const
{
    return WorldDescriptions::Find(m_resources, name.CStr());
}

bool WorldManager::LoadWorld(const fStringA& name, WorldLoadPresentation* presentation)
{
    // While quitting, the answer is true although nothing is queued, so a caller that repeats
    // refused requests stops.
    if (m_quitting)
        return true;
    if (!m_steps.IsEmpty())
        return false;
    Queue(0, &StepCreate, nullptr);
    // Name and presentation go onto the create step before the next Queue call, because Back()
    // then refers to the check step.
    m_steps.Back().name = name;
    m_steps.Back().presentation = presentation;
    Queue(0, &StepCheckLoad, nullptr);
    return true;
}

void WorldManager::SetQuitting()
{
    m_quitting = 1;
    if (m_pending && m_pending->stage != WorldLoader::kFinished)
        m_pending->abort = 1;
}

bool WorldManager::CancelLoad(const fStringA& name)
{
    if (!m_pending || !SameName(m_pending->world->Name(), name))
        return false;
    // A missing result counts as failure only past stage 0; a load that has not begun can still be
    // cancelled.
    const bool failed = m_pending->stage != 0 && !m_pending->result;
    if (failed || m_pending->stage == WorldLoader::kFinished)
        return false;
    m_pending->abort = 1;
    return true;
}

bool WorldManager::IsWorldLoaded(const World* world)
{
    const uint32_t state = world->State();
    return state != kWorldLoading && state != kWorldUnloaded;
}

uint32_t WorldManager::GetWorldStatus(const fStringA& name) const
{
    // The pending load is asked first, since FindWorld cannot see it. Unless its content failed, a
    // loader at stage 0 without a result reports kLoading, a later stage without one kFailed, and
    // a finished one kReady or kAborted by its abort flag.
    if (m_pending && SameName(m_pending->world->Name(), name))
    {
        if ((m_pending->stage != 0 && !m_pending->result) || m_pending->ContentFailed())
            return kFailed;
        if (m_pending->stage != WorldLoader::kFinished)
            return kLoading;
        return m_pending->abort ? kAborted : kReady;
    }
    const World* world = FindWorld(name);
    if (!world)
        return kNotPresent;
    switch (world->State())
    {
    case kWorldLoading: return kLoading;
    case kWorldAborted: return kAborted;
    case kWorldUnloaded: return kNotPresent;
    default: return kReady;
    }
}

bool WorldManager::ActivateWorld(World* world, bool flag)
{
    if (m_quitting)
        return true;
    if (!m_steps.IsEmpty())
        return false;
    if (world == m_active)
        return true;
    if (world->State() != kWorldInactive)
        return false;
    World* current = m_active;
    // With a world already active, nine steps are queued: the old world goes down, the new one
    // begins, m_active changes over, and phase 1 finishes both. With none active only four remain:
    // begin, set active, wait and complete.
    if (current)
    {
        Queue(0, &StepBeginDeactivation, current, 1);
        Queue(0, &StepDeactivation, current);
        Queue(0, &StepNotifyDeactivating, current);
    }
    Queue(0, &StepBeginActivation, world);
    // m_active still names the old world while the OnWorldActivating listeners are called.
    if (current)
        Queue(0, &StepClearActive, nullptr);
    Queue(0, &StepSetActive, world);
    Queue(0, &WorldStepQueue::WaitStep, nullptr, 0, 1);
    // The old world's end comes first, so listeners hear OnWorldInactive and OnWorldInactiveLate
    // for it before OnWorldActivated for the new one.
    if (current)
        Queue(1, &StepEndDeactivation, current);
    Queue(1, &StepCompleteActivation, world, flag ? 1 : 0);
    return true;
}

bool WorldManager::IsWorldActive(const World* world)
{
    const uint32_t state = world->State();
    return state == kWorldActivating || state == kWorldActive;
}

bool WorldManager::DeactivateWorld(bool flag)
{
    if (m_quitting)
        return true;
    if (!m_steps.IsEmpty())
        return false;
    if (!m_active)
        return true;
    QueueDeactivation(flag);
    return true;
}

void WorldManager::QueueDeactivation(bool flag)
{
    // The pointer is stored in the steps because StepClearActive empties m_active before
    // StepEndDeactivation needs the world. The caller makes sure m_active is not null.
    World* current = m_active;
    Queue(0, &StepBeginDeactivation, current, flag ? 1 : 0);
    Queue(0, &StepDeactivation, current);
    Queue(0, &StepNotifyDeactivating, current);
    Queue(0, &StepClearActive, nullptr);
    Queue(0, &WorldStepQueue::WaitStep, nullptr, 0, 1);
    Queue(1, &StepEndDeactivation, current);
}

bool WorldManager::UnloadWorld(World* world)
{
    const uint32_t state = world->State();
    if (state != kWorldAborted && state != kWorldInactive)
        return false;
    // The job has its own step queue, so an unload can start while the manager's steps are busy.
    // The world stays in m_worlds meanwhile.
    WorldUnloadJob* job = NewEngine<WorldUnloadJob>();
    if (!job)
        return false;
    job->world = world;
    m_unloads.PushBack(job);
    world->BeginUnload(*job);
    return true;
}

void WorldManager::Update(float step, int64_t time)
{
    // The load advances before the steps run, so StepCheckLoad can act in the same frame on a
    // stage that has just finished or failed.
    if (m_pending)
        m_pending->world->AdvanceLoad(*m_pending);
    m_steps.RunPhase(0, this);
    for (uint64_t i = 0; i < m_unloads.Count();)
    {
        WorldUnloadJob* job = m_unloads[i];
        job->steps.RunPhase(0, job);
        // An emptied queue alone is not enough: the world must also have reached the unloaded
        // state. The index stays put after Erase, as the next job has moved into its place.
        if (job->steps.IsEmpty() && job->world->State() == kWorldUnloaded)
        {
            DeleteEngine(job);
            m_unloads.Erase(i);
            continue;
        }
        ++i;
    }
    if (m_active)
        m_active->Update(step, time);
    for (World* world : m_worlds)
    {
        if (world != m_active)
            world->Update(step, time);
    }
}

void WorldManager::RunPhase(int32_t phase)
{
    m_steps.RunPhase(phase, this);
}

void WorldManager::RunRenderPhase()
{
    m_steps.RunPhase(1, this);
    for (WorldUnloadJob* job : m_unloads)
        job->steps.RunPhase(1, job);
}

void WorldManager::Maintain()
{
    // The quit takes several calls: one with an empty queue queues the deactivation, and a later
    // one, with m_active cleared, starts the unloads. The queue is tested again below because
    // QueueDeactivation may just have filled it.
    if (m_quitting && m_steps.IsEmpty())
    {
        if (m_active && m_active->State() == kWorldActive)
            QueueDeactivation(false);
        // An aborted load stays in the list in its own state: it is unloaded too, or the quit
        // would wait for it for ever.
        if (m_steps.IsEmpty() && !m_active)
        {
            for (World* world : m_worlds)
            {
                const uint32_t state = world->State();
                if (state == kWorldInactive || state == kWorldAborted)
                    UnloadWorld(world);
            }
        }
    }
    for (uint64_t i = 0; i < m_worlds.Count();)
    {
        World* world = m_worlds[i];
        if (world->State() == kWorldUnloaded)
        {
            m_worlds.Erase(i);
            m_factory->DestroyWorld(world);
            ++m_destroyedWorlds;
            continue;
        }
        ++i;
    }
}

void WorldManager::RunFrameTasks(float step)
{
    // Every frame world runs: the common case fits the stack, more go to the heap.
    World* stackWorlds[kStackFrameWorlds];
    fArray<World*> moreWorlds;
    uint64_t count = 0;
    ForEachFrameWorld([&](World* world) {
        if (count < kStackFrameWorlds)
            stackWorlds[count] = world;
        else
        {
            // At the 65th world the 64 on the stack are copied over first, so moreWorlds then
            // holds the whole list in order.
            if (moreWorlds.IsEmpty())
                for (World* w : stackWorlds)
                    moreWorlds.PushBack(w);
            moreWorlds.PushBack(world);
        }
        ++count;
    });
    RunWorldFrames(count > kStackFrameWorlds ? moreWorlds.Data() : stackWorlds, count, step);
}

void WorldManager::RunWorldFrames(World* const* worlds, uint64_t count, float step)
{
    if (count == 0)
        return;
    // The tasks keep pointers into these arrays, so they are sized once and must stay alive until
    // the wait has returned.
    FrameTaskData stackData[kStackFrameWorlds];
    TaskRecord stackRecords[kStackFrameWorlds];
    fArray<FrameTaskData> moreData;
    fArray<TaskRecord> moreRecords;
    FrameTaskData* data = stackData;
    TaskRecord* records = stackRecords;
    if (count > kStackFrameWorlds)
    {
        moreData.Resize(count);
        moreRecords.Resize(count);
        data = moreData.Data();
        records = moreRecords.Data();
    }
    for (uint64_t i = 0; i < count; ++i)
    {
        data[i] = {worlds[i], step};
        records[i] = TaskRecord();
        records[i].function = &RunWorldFrameTask;
        records[i].userData = &data[i];
        records[i].name = "World::RunFrameTasks";
        records[i].flags = 0x10000000u;
    }
    // The pending and the active world, one by one: the calling task runs one of them itself
    // (TaskScheduler::RunAndWait), so only the other one wakes a sleeper.
    if (count <= 2)
    {
        TaskScheduler::RunAndWait(records, uint32_t(count));
        return;
    }
    TaskCounter counter;
    for (uint64_t i = 0; i < 2; ++i)
        TaskScheduler::Schedule(&records[i], &counter);
    // At least one record is left here, since counts up to 2 have returned above.
    TaskScheduler::ScheduleBatch(records + 2, uint32_t(count - 2), &counter);
    TaskScheduler::WaitForCounter(&counter);
}

void WorldManager::NotifyListeners(Notify notify, World* world)
{
    // Removals wait until here, so a listener may remove itself from inside a callback without
    // shifting the list under the loop below. Each is erased wherever it occurs.
    for (WorldListener* removed : m_pendingRemovals)
    {
        for (uint64_t i = 0; i < m_listeners.Count();)
        {
            if (m_listeners[i] == removed)
                m_listeners.Erase(i);
            else
                ++i;
        }
    }
    m_pendingRemovals.Clear();
    // The count is read afresh each round: a listener added by a callback is reached by this same
    // notification.
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        (m_listeners[i]->*notify)(world);
}

void WorldManager::Queue(int32_t phase, QueuedStep::Function function, World* world, uint8_t flag, int16_t wait)
{
    QueuedStep step;
    step.phase = phase;
    step.function = function;
    step.world = world;
    step.flagA = flag;
    step.waitCount = wait;
    m_steps.Push(static_cast<QueuedStep&&>(step));
}

bool WorldManager::StepCreate(void* owner, QueuedStep& step)
{
    auto* self = static_cast<WorldManager*>(owner);
    World* world = self->m_factory->CreateWorld(step.name);
    WorldLoader* loader = world ? NewEngine<WorldLoader>() : nullptr;
    // Without a world or a loader the step still counts as done; StepCheckLoad then finds
    // m_pending null and ends too.
    if (!loader)
    {
        if (world)
            self->m_factory->DestroyWorld(world);
        return true;
    }
    loader->Init(world, self->m_loadServices, self->m_loadBase, step.presentation);
    self->m_pending = loader;
    self->NotifyListeners(&WorldListener::OnWorldCreated, world);
    return true;
}

bool WorldManager::StepCheckLoad(void* owner, QueuedStep&)
{
    auto* self = static_cast<WorldManager*>(owner);
    WorldLoader* loader = self->m_pending;
    if (!loader)
        return true;
    World* world = loader->world;
    const bool failed = loader->stage != 0 && !loader->result;
    // A failed load does not enter m_worlds and no listener is told; its world goes straight back
    // to the factory.
    if (failed)
    {
        self->m_pending = nullptr;
        DeleteEngine(loader);
        self->m_factory->DestroyWorld(world);
        return true;
    }
    // The waiting step keeps the queue occupied while the load runs, so LoadWorld refuses a second
    // load and ActivateWorld a switch.
    if (loader->stage != WorldLoader::kFinished)
        return false;
    self->m_worlds.PushBack(world);
    self->m_pending = nullptr;
    DeleteEngine(loader);
    self->NotifyListeners(&WorldListener::OnWorldLoaded, world);
    return true;
}

bool WorldManager::StepBeginDeactivation(void*, QueuedStep& step)
{
    step.world->BeginDeactivation(step.flagA != 0);
    return true;
}

bool WorldManager::StepDeactivation(void*, QueuedStep& step)
{
    return step.world->DeactivationStep();
}

bool WorldManager::StepNotifyDeactivating(void* owner, QueuedStep& step)
{
    static_cast<WorldManager*>(owner)->NotifyListeners(&WorldListener::OnWorldDeactivating, step.world);
    return true;
}

bool WorldManager::StepBeginActivation(void* owner, QueuedStep& step)
{
    step.world->BeginActivation();
    static_cast<WorldManager*>(owner)->NotifyListeners(&WorldListener::OnWorldActivating, step.world);
    return true;
}

bool WorldManager::StepClearActive(void* owner, QueuedStep&)
{
    static_cast<WorldManager*>(owner)->m_active = nullptr;
    return true;
}

bool WorldManager::StepSetActive(void* owner, QueuedStep& step)
{
    static_cast<WorldManager*>(owner)->m_active = step.world;
    step.world->OnMadeActive();
    return true;
}

bool WorldManager::StepEndDeactivation(void* owner, QueuedStep& step)
{
    auto* self = static_cast<WorldManager*>(owner);
    step.world->EndDeactivation();
    // Two full rounds: every listener has had OnWorldInactive before the first one gets
    // OnWorldInactiveLate.
    self->NotifyListeners(&WorldListener::OnWorldInactive, step.world);
    self->NotifyListeners(&WorldListener::OnWorldInactiveLate, step.world);
    return true;
}

bool WorldManager::StepCompleteActivation(void* owner, QueuedStep& step)
{
    step.world->CompleteActivation(step.flagA != 0);
    static_cast<WorldManager*>(owner)->NotifyListeners(&WorldListener::OnWorldActivated, step.world);
    return true;
}
