// Listeners and graphs for the path finder's tests: a listener that records deliveries, and a
// graph whose searches wait at a gate so that requests can be held waiting or running.
#pragma once

#include "kestro/src/core/tasks/TaskScheduler.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"
#include "tests/simulation/SimulationTestWorld.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

struct Delivery
{
    int32_t id;
    fSharedHandle<PathRequestResult> result;
};

class RecordingListener final : public PathRequestListener
{
public:
    void OnPathRequestComplete(int32_t id, fSharedHandle<PathRequestResult>& result) override
    {
        std::lock_guard<std::mutex> hold(lock);
        deliveries.push_back({id, result});
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return deliveries.size();
    }
    std::mutex lock;
    std::vector<Delivery> deliveries;
};

// Searches wait until `open`; counts the searches that started.
class GatedGraph final : public PathGraph
{
public:
    fSharedHandle<PathRequestResult> FindPaths(fSharedHandle<PathRequest> request) const override
    {
        Wait();
        PathResultList list;
        for (uint64_t i = 0; request && i < request->queries.Count(); ++i)
            list.AddFailure(PathStatus_NoPath);
        return PathRequestResult::Make(static_cast<PathResultList&&>(list), PathRequestStatus_Ran);
    }
    fSharedHandle<PathRequestResult> OffsetPaths(fSharedHandle<OffsetPathsRequest>) const override
    {
        Wait();
        return PathRequestResult::Make(PathResultList(), PathRequestStatus_Ran);
    }
    fVector4 OffMeshDistance(const fVector4&, const fVector4&) const override { return fVector4(0, 0, 0, 0); }
    void Wait() const
    {
        started.fetch_add(1);
        while (!open.load())
            if (TaskScheduler::CurrentTaskFiber())
                TaskScheduler::Yield();
            else
                std::this_thread::yield();
    }
    mutable std::atomic<int> started{0};
    std::atomic<bool> open{false};
};

inline fSharedHandle<PathRequest> OneQuery(float sx, float sz, float gx, float gz, float radius = 0.0f, int32_t kind = 0)
{
    auto* r = new PathRequest;
    r->kind = kind;
    PathQuery q;
    q.starts.PushBack({sx, 0.0f, sz, radius});
    q.goals.PushBack({gx, 0.0f, gz, radius});
    r->queries.PushBack(q);
    return fSharedHandle<PathRequest>::Make(r);
}

// Runs frames until the listener holds `count` deliveries; gives up after a minute (a hang guard
// only: the caller's count check then fails).
inline void DeliverUntil(PathFinderComponentManager& finder, RecordingListener& listener, size_t count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (listener.Count() < count && std::chrono::steady_clock::now() < end)
    {
        RunFrameTasks_PathFinder(&finder, nullptr);
        if (listener.Count() < count)
        {
            if (TaskScheduler::CurrentTaskFiber())
                TaskScheduler::Yield();
            else
                std::this_thread::yield();
        }
    }
}
