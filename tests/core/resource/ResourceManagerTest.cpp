// Start and stop of the resource system, the batched-operation protocol and the schedulers.
#include "ResourceTestSupport.h"

#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceScheduler.h"
#include "../tasks/TaskTestSupport.h"

TEST(ResourceSystem, StartStopAndStartAgainLeaveNothingBehind)
{
    const uint32_t fileUses = fFileIO::GetUseCount();
    EXPECT_EQ(ResourceManager::Get(), nullptr);
    ResourceShutdown();  // stopped already: not even the file system is touched
    EXPECT_EQ(fFileIO::GetUseCount(), fileUses);

    SetResourceArchiveFactory(&MakeFakeArchive);
    for (int round = 0; round < 3; ++round)
    {
        ResourceSystemAddUse();
        ResourceSystemAddUse();  // a second user only counts
        ResourceManager* m = ResourceManager::Get();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Loader()->UseCount(), 2);  // the manager's and the scheduler's
        EXPECT_FLOAT_EQ(m->stageTimeBudget, 0.01f);
        EXPECT_TRUE(ResourceArchiveRegistryExists());
        EXPECT_EQ(ResourceTypeRegistryUseCount(), 1u);
        EXPECT_EQ(fFileIO::GetUseCount(), fileUses + 1);
        ResourceTypeDesc type("Game", "Thing", 1, fStringA("thing"));
        ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("x"), nullptr);
        RequestLoad(h, nullptr, -1.0f);
        Release(h);  // left registered and requested: the stop unloads it
        ResourceSystemReleaseUse();
        EXPECT_EQ(ResourceManager::Get(), m);
        ResourceSystemReleaseUse();
        EXPECT_EQ(ResourceManager::Get(), nullptr);
        EXPECT_FALSE(ResourceArchiveRegistryExists());
        EXPECT_EQ(ResourceTypeRegistryUseCount(), 1u);  // the type still holds its use
        EXPECT_EQ(ResourceDirtyProviderCount(), 0u);
        EXPECT_EQ(fFileIO::GetUseCount(), fileUses);
        EXPECT_EQ(Log().Joined().substr(Log().Joined().size() - 8), "Unload x");
    }
    EXPECT_EQ(ResourceTypeRegistryUseCount(), 0u);
    SetResourceArchiveFactory(nullptr);
}

namespace
{
using BatchTest = ResourceFixture;
}

TEST_F(BatchTest, OnlyTheOutermostBatchPumps)
{
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("nested"), nullptr);
    {
        ResourceBatch outer;
        EXPECT_EQ(ResourceManager::Get()->BatchDepth(), 1);
        RequestLoad(h, nullptr, -1.0f);  // nested: no pump
        EXPECT_EQ(Loader()->OpenQueueLength(), 1u);
        EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kUnloaded);
    }
    EXPECT_EQ(ResourceManager::Get()->BatchDepth(), 0);
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kLoaded);
    EXPECT_EQ(Loader()->OpenQueueLength(), 0u);
    RequestUnload(h);
    Release(h);
}

TEST_F(BatchTest, DirectPumpWithNothingQueuedAdmitsNothing)
{
    ResourceManager* m = ResourceManager::Get();
    m->Lock();
    EXPECT_FALSE(m->Scheduler()->Pump());
    m->Unlock();
    m->Flush();
    EXPECT_FALSE(Loader()->IsBusy());
}

TEST_F(BatchTest, InstallingTheTaskSystemSchedulerMovesTheLoaderUse)
{
    ResourceManager* m = ResourceManager::Get();
    ResourceLoader* loader = m->Loader();
    ASSERT_TRUE(m->InstallTaskSystemScheduler());
    EXPECT_EQ(m->Loader(), loader);
    EXPECT_EQ(loader->UseCount(), 2);
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("later"), nullptr);
    RequestLoad(h, nullptr, -1.0f);
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kOpenQueued);  // the pump only admitted
    m->Flush();  // no task system in this test: runs here
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kLoaded);
    RequestUnload(h);
    m->Flush();
    Release(h);
}

// Flush from a worker hands the loader's run to the render-loop thread; called on the render
// loop it runs inline.
TEST(ResourceTaskScheduler, BlockingRunsHappenOnTheRenderLoopThread)
{
    SetResourceArchiveFactory(&MakeFakeArchive);
    Log() = FakeLog();
    ResourceSystemAddUse();
    ResourceManager* m = ResourceManager::Get();
    ASSERT_TRUE(m->InstallTaskSystemScheduler());
    auto* scheduler = static_cast<zUveTaskSystemScheduler*>(m->Scheduler());
    ResourceArchiveHandle* handles[8];
    RunAsMainTask(2, true, [&] {
        for (int i = 0; i < 8; ++i)
        {
            handles[i] = AcquireArchiveHandle(fStringA(("w" + std::to_string(i)).c_str()), nullptr);
            handles[i]->Archive();
            Fake(handles[i])->script = {{ResourceStage::kRunNext}, {ResourceStage::kRunNext}};
            RequestLoad(handles[i], nullptr, -1.0f);
        }
        // Workers flush concurrently; each run goes to the render-loop queue.
        TaskRecord records[4];
        TaskCounter counter;
        for (TaskRecord& r : records)
        {
            r.name = "Test::Flush";
            r.function = [](void*) { ResourceManager::Get()->Flush(); };
        }
        TaskScheduler::ScheduleBatch(records, 4, &counter);
        TaskScheduler::WaitForCounter(&counter);

        TaskRecord inlineRun;
        inlineRun.name = "Test::RenderFlush";
        inlineRun.flags = kTaskAffinityRender;
        inlineRun.userData = scheduler;
        inlineRun.function = [](void* s) {
            auto* sched = static_cast<zUveTaskSystemScheduler*>(s);
            const uint32_t before = sched->ScheduledRuns();
            sched->BlockRL();
            EXPECT_EQ(sched->ScheduledRuns(), before);
        };
        TaskCounter c2;
        TaskScheduler::Schedule(&inlineRun, &c2);
        TaskScheduler::WaitForCounter(&c2);
    });
    for (ResourceArchiveHandle* h : handles)
        EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kLoaded);
    EXPECT_TRUE(Log().stagesOnRenderThread);
    EXPECT_GT(Log().stageRuns, 0);
    // Two runs per Flush, four Flush calls; a Flush task that the render-loop thread itself
    // picked up ran its runs inline.
    EXPECT_LE(scheduler->ScheduledRuns(), 8u);
    for (ResourceArchiveHandle* h : handles)
    {
        RequestUnload(h);
        Release(h);
    }
    ResourceSystemReleaseUse();  // no task system any more: the final runs happen here
    SetResourceArchiveFactory(nullptr);
}
