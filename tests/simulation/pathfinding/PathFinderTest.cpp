// Request queues: ids, cancelling, statuses, per-frame delivery caps, and graph entries under
// removal and replacement while searches run.
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/simulation/pathfinding/PathFinderTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A PathFinder entity 1 holding the gated graph; entity 2 has an entry without a graph.
struct GatedWorld
{
    GatedWorld()
    {
        // Entries come first, because SetGraph registers nothing for an entity without one.
        world.Add(world.pathFinder, 1, uint8_t(0));
        world.Add(world.pathFinder, 2, uint8_t(0));
        // The handle owns the graph; gated is a plain pointer to the same object, through which
        // tests reach the gate and the counter that PathGraph does not show.
        graph = fSharedHandle<PathGraph>::Make(gated = new GatedGraph);
        world.pathFinder.SetGraph(1, graph);
    }
    SimulationTestWorld world;
    GatedGraph* gated;
    fSharedHandle<PathGraph> graph;
    RecordingListener listener;
};
} // namespace

TEST(PathFinder, IdsCountPerQueueAndSkipMinusOne)
{
    RunAsMainTask(2, false, [] {
        GatedWorld w;
        // Only ids matter here, so no request needs to be held back.
        w.gated->open = true;
        PathFinderComponentManager& f = w.world.pathFinder;
        EXPECT_EQ(PathFinder::QueueRequest(f, 1, &w.listener, OneQuery(0, 0, 1, 1)), 0);
        EXPECT_EQ(PathFinder::QueueRequest(f, 1, &w.listener, OneQuery(0, 0, 1, 1)), 1);
        // The offset queue has its own counter, so it starts at 0 after two ids of the other
        // queue.
        EXPECT_EQ(PathFinder::QueueRequest(f, 1, &w.listener, fSharedHandle<OffsetPathsRequest>::Make(new OffsetPathsRequest)), 0);
        // Counting on from here gives 0xFFFFFFFE (-2 as int32_t), 0xFFFFFFFF (-1) and 0. The
        // middle one is skipped, so the three calls get -2, 0 and 1, and ids 0 and 1 are handed
        // out a second time.
        f.Queue(PathQueue_FindPaths).SetNextId(0xFFFFFFFEu);
        EXPECT_EQ(PathFinder::QueueRequest(f, 1, &w.listener, OneQuery(0, 0, 1, 1)), int32_t(0xFFFFFFFEu));
        EXPECT_EQ(PathFinder::QueueRequest(f, 1, &w.listener, OneQuery(0, 0, 1, 1)), 0);
        EXPECT_EQ(PathFinder::QueueRequest(f, 1, &w.listener, OneQuery(0, 0, 1, 1)), 1);
        DeliverUntil(f, w.listener, 6);
        EXPECT_EQ(w.listener.Count(), 6u);
    });
}

TEST(PathFinder, CancellingTouchesOnlyWaitingRequests)
{
    RunAsMainTask(2, false, [] {
        GatedWorld w;
        PathFinderComponentManager& f = w.world.pathFinder;
        const int32_t running = PathFinder::QueueRequest(f, 1, &w.listener, OneQuery(0, 0, 1, 1));
        // Until the search has started, the first request could still be waiting and the cancel
        // would take it. The closed gate then keeps it running and holds the later requests in the
        // queue.
        while (w.gated->started.load() == 0)
            std::this_thread::yield();
        const int32_t waiting = PathFinder::QueueRequest(f, 1, &w.listener, OneQuery(0, 0, 1, 1));
        const int32_t noGraph = PathFinder::QueueRequest(f, 2, &w.listener, OneQuery(0, 0, 1, 1));
        const int32_t noEntry = PathFinder::QueueRequest(f, 77, &w.listener, OneQuery(0, 0, 1, 1));
        PathFinder::CancelRequest(f, PathQueue_FindPaths, running);
        PathFinder::CancelRequest(f, PathQueue_FindPaths, waiting);
        // An id that this queue has not handed out changes nothing: four deliveries are still
        // expected.
        PathFinder::CancelRequest(f, PathQueue_FindPaths, 12345);
        w.gated->open = true;
        DeliverUntil(f, w.listener, 4);
        ASSERT_EQ(w.listener.Count(), 4u);
        const auto& d = w.listener.deliveries;
        EXPECT_EQ(d[0].id, running);
        // The cancel came too late for this one, so it ends as Ran with its one entry.
        EXPECT_EQ(d[0].result->status, PathRequestStatus_Ran);
        EXPECT_EQ(d[0].result->results.entries.Count(), 1u);
        EXPECT_EQ(d[1].id, waiting);
        EXPECT_EQ(d[1].result->status, PathRequestStatus_Cancelled);
        EXPECT_EQ(d[1].result->results.entries.Count(), 0u);
        EXPECT_EQ(d[2].id, noGraph);
        // An entry without a graph and a missing entry end in the same status.
        EXPECT_EQ(d[2].result->status, PathRequestStatus_NoGraph);
        EXPECT_EQ(d[3].id, noEntry);
        EXPECT_EQ(d[3].result->status, PathRequestStatus_NoGraph);
        EXPECT_EQ(w.gated->started.load(), 1) << "a cancelled request never searches";
    });
}

TEST(PathFinder, DeliveryIsCappedPerQueueAndFrame)
{
    RunAsMainTask(2, false, [] {
        SimulationTestWorld world;
        RecordingListener listener;
        PathFinderComponentManager& f = world.pathFinder;
        // Results for an entity without a graph complete at once; wait for all 250 of them.
        for (int i = 0; i < 250; ++i)
            PathFinder::QueueRequest(f, 5, &listener, OneQuery(0, 0, 1, 1));
        for (int i = 0; i < 30; ++i)
            PathFinder::QueueRequest(f, 5, &listener, fSharedHandle<OffsetPathsRequest>::Make(new OffsetPathsRequest));
        // Waiting for all results first leaves the cap as the one limit on a frame's count;
        // otherwise the counts would depend on how fast the workers run.
        while (f.Queue(PathQueue_FindPaths).CompletedCount() < 250 || f.Queue(PathQueue_OffsetPaths).CompletedCount() < 30)
            std::this_thread::yield();
        // Each queue hands over at most 100 results a frame: 100 + 30 = 130, then 100 more make
        // 230, then the last 50 make 280.
        const size_t expected[] = {130, 230, 280};
        for (size_t frame : expected)
        {
            RunFrameTasks_PathFinder(&f, nullptr);
            EXPECT_EQ(listener.Count(), frame);
        }
        // FindPaths results come before OffsetPaths results within a frame, each queue in order.
        const auto& d = listener.deliveries;
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(d[i].id, i);
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(d[100 + i].id, i);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(d[130 + i].id, 100 + i);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(d[230 + i].id, 200 + i);
    });
}

// The manager stops both workers before its graph map goes: a worker in a search, and requests
// still waiting, end cleanly (the asan and tsan builds check the frees).
TEST(PathFinder, DestroyingTheWorldWithRequestsQueuedIsClean)
{
    for (uint32_t workers : {1u, 8u})
        RunAsMainTask(workers, false, [] {
            RecordingListener listener;
            auto* gated = new GatedGraph;
            // This handle outlives the world, so the gate still exists whenever the opener thread
            // writes to it.
            fSharedHandle<PathGraph> graph = fSharedHandle<PathGraph>::Make(gated);
            auto* world = new SimulationTestWorld;
            world->Add(world->pathFinder, 1, uint8_t(0));
            world->pathFinder.SetGraph(1, graph);
            for (int i = 0; i < 20; ++i)
                PathFinder::QueueRequest(world->pathFinder, 1, &listener, OneQuery(0, 0, 1, 1));
            for (int i = 0; i < 5; ++i)
                PathFinder::QueueRequest(world->pathFinder, 1, &listener,
                                         fSharedHandle<OffsetPathsRequest>::Make(new OffsetPathsRequest));
            // A queue runs one request at a time, so a second start means that both queues are
            // inside a search.
            while (gated->started.load() < 2)
                std::this_thread::yield();
            // The delete blocks this thread until the searches end, so another thread has to open
            // the gate. The pause makes it likely that destruction begins while both searches
            // still wait.
            std::thread opener([gated] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                gated->open = true;
            });
            // Destruction waits for the running searches, then frees the rest undelivered.
            delete world;
            // Destroying a std::thread that is still joinable calls std::terminate, and the thread
            // must be done with gated before graph lets go of it.
            opener.join();
            EXPECT_EQ(listener.Count(), 0u) << "nothing is delivered after the world is gone";
        });
}

TEST(PathFinder, GraphEntriesFollowSetClearAndRemoval)
{
    SimulationTestWorld world;
    PathFinderComponentManager& f = world.pathFinder;
    auto a = fSharedHandle<PathGraph>::Make(new GatedGraph);
    auto b = fSharedHandle<PathGraph>::Make(new GatedGraph);
    f.SetGraph(3, a);
    EXPECT_FALSE(f.HasEntry(3)) << "a graph for an entity without an entry is not registered";
    world.Add(f, 3, uint8_t(0));
    f.SetGraph(3, a);
    // b replaces a, so a late clear that names a must not take b away.
    f.SetGraph(3, b);
    f.ClearGraph(3, a);
    EXPECT_EQ(f.FindGraph(3).Get(), b.Get()) << "clearing another graph leaves the entry alone";
    world.Add(f, 3, uint8_t(0));
    EXPECT_FALSE(f.FindGraph(3)) << "adding again resets the entry";
    f.SetGraph(3, b);
    // Clearing drops the graph but keeps the entry; removing the component drops the entry too.
    f.ClearGraph(3, b);
    EXPECT_FALSE(f.FindGraph(3));
    EXPECT_TRUE(f.HasEntry(3));
    fLiteArray<EntityID> gone;
    gone.PushBack(3);
    f.RemoveComponentFromEntities(gone);
    EXPECT_FALSE(f.HasEntry(3));
}

// Without task workers (tools, single-threaded tests) the queues keep their order and run their
// waiting requests when asked.
TEST(PathFinder, WithoutTaskWorkersRequestsRunWhenAsked)
{
    // The world is built outside RunAsMainTask, so its queues get no worker.
    SimulationTestWorld world;
    RecordingListener listener;
    PathFinderComponentManager& f = world.pathFinder;
    ASSERT_FALSE(f.Queue(PathQueue_FindPaths).HasWorker());
    world.Add(f, 1, uint8_t(0));
    auto* gated = new GatedGraph;
    // The search runs inside RunPendingNow on this thread, so with a closed gate nothing could
    // open it and the wait would spin forever.
    gated->open = true;
    f.SetGraph(1, fSharedHandle<PathGraph>::Make(gated));
    const int32_t a = PathFinder::QueueRequest(f, 1, &listener, OneQuery(0, 0, 1, 1));
    const int32_t b = PathFinder::QueueRequest(f, 1, &listener, OneQuery(0, 0, 1, 1));
    PathFinder::CancelRequest(f, PathQueue_FindPaths, b);
    RunFrameTasks_PathFinder(&f, nullptr);
    EXPECT_EQ(listener.Count(), 0u) << "nothing runs until asked";
    // Runs what is waiting; the next frame run hands the results to the listener, with the
    // cancelled request keeping its place after the first.
    f.Queue(PathQueue_FindPaths).RunPendingNow();
    RunFrameTasks_PathFinder(&f, nullptr);
    ASSERT_EQ(listener.Count(), 2u);
    EXPECT_EQ(listener.deliveries[0].id, a);
    EXPECT_EQ(listener.deliveries[0].result->status, PathRequestStatus_Ran);
    EXPECT_EQ(listener.deliveries[1].id, b);
    EXPECT_EQ(listener.deliveries[1].result->status, PathRequestStatus_Cancelled);
}
