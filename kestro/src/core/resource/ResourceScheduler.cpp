// The direct and task-system schedulers.
#include "kestro/src/core/resource/ResourceScheduler.h"

#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

ResourceScheduler::ResourceScheduler(ResourceLoader* loader) : m_loader(loader)
{
    if (m_loader)
        m_loader->AddUse();
}

ResourceScheduler::~ResourceScheduler()
{
    if (m_loader)
        m_loader->ReleaseUse();
}

void ResourceScheduler::RunLoaderUntilIdle()
{
    m_lock.Lock();
    while (m_loader->IsBusy() || m_loader->HasUnloadRequests())
        RunStepsOnce();
    m_lock.Unlock();
}

void ResourceScheduler::RunStepsOnce()
{
    // A chain waiting for the file layer sleeps until its reads have ended instead of spinning
    // beside the I/O thread; the last completion wakes it directly.
    m_loader->RunStages();
    m_loader->ProcessCompletedRequests();
    m_loader->ProcessUnloadRequests();
    if (!m_loader->Tracker().WaitForReads())
        fSpinBackoff(128);
}

bool ResourceDirectScheduler::Pump()
{
    bool admittedAny = false;
    for (;;)
    {
        const bool admitted = m_loader->AdmitRequests();
        admittedAny |= admitted;
        while (m_loader->IsBusy() || m_loader->HasUnloadRequests())
            RunStepsOnce();
        if (!admitted)
            break;
    }
    m_loader->ProcessCompletedRequests();
    return admittedAny;
}

bool zUveTaskSystemScheduler::Pump() { return m_loader->AdmitRequests(); }

void zUveTaskSystemScheduler::BlockRL()
{
    // Without a running task system there is no render-loop thread to hand the run to.
    if (!TaskScheduler::Get() || TaskScheduler::IsAffinityThread(kTaskAffinityRender))
    {
        RunLoaderUntilIdle();
        return;
    }
    TaskRecord record;
    record.name = "zUveTaskSystemScheduler::BlockRL";
    record.userData = this;
    record.function = [](void* self) { static_cast<zUveTaskSystemScheduler*>(self)->RunLoaderUntilIdle(); };
    record.flags = 0x10000000u | kTaskAffinityRender;
    TaskCounter counter;
    m_scheduledRuns.fetch_add(1, std::memory_order_relaxed);
    TaskScheduler::Schedule(&record, &counter);
    if (counter.Get() != 0)
        TaskScheduler::WaitForCounter(&counter);
}
