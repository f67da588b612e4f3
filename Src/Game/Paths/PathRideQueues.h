// Ride queue tracking of one path system: the registry of completed ride queues (keyed by the
// ride platform join part), the pending updates of queues a commit broke, and the queue-start
// crowd goals and 'rqum' / 'cdfa' / 'cdfr' messages they turn into.
// Invariant: pending updates live within one commit; a registry entry lives until its join-part
// entities exist and its messages are sent, or until a commit breaks its queue.
#pragma once

#include "Src/Game/Paths/PathFollowUpServices.h"

#include <map>

namespace Game::PathsLib
{
class PathSystem;
class PathChangeList;

class PathRideQueues
{
public:
    struct Entry
    {
        fSpline centreLine;
        float width = 0.0f;
        PathPartRef first;   // the ride platform join part
        PathPartRef second;  // the entrance booth join part, or null
        uint8_t flag = 0;    // 1: made without a booth in the chain
    };
    struct PendingUpdate
    {
        PathPartRef platform;
        EntityID goal = 0;
        fTransformQ goalTransform{};
        EntityID booth = 0;
        EntityID platformEntity = 0;
        bool goalRemoved = false;
        bool stillQueued = false;
    };

    explicit PathRideQueues(PathSystem& system) : m_system(system) {}

    void SetServices(PathFollowUpServices* services) { m_services = services; }
    PathFollowUpServices* Services() const { return m_services; }

    // A ride entrance booth or ride platform join part.
    static bool IsRideJoinPart(const IPathPart& part);
    // Records or updates the registry entry of the ride whose queue the part completes.
    void OnQueuePartAdded(const PathPartRef& part, const PathChangeList* list);
    // Before the part leaves the network: a pending update for the ride whose queue it breaks.
    void OnQueuePartRemoved(const PathPartRef& part, const PathChangeList* list);
    // The end of a commit: pending updates become 'cdfr' / 'rqum', duplicate entries of one ride
    // are dropped, and the crowd goal step runs.
    void FinishCommit();
    // Sends the messages and makes the goals of every entry whose join-part entities exist, and
    // erases those entries; the others wait for a later frame.
    void UpdateQueueStartCrowdGoals();

    const std::map<const IPathPart*, Entry>& Registry() const { return m_registry; }

private:
    Entry& FindOrAdd(const PathPartRef& platform);
    bool Exists(EntityID entity) const;

    PathSystem& m_system;
    PathFollowUpServices* m_services = nullptr;
    std::map<const IPathPart*, Entry> m_registry;
    std::map<const IPathPart*, PendingUpdate> m_pending;
};
} // namespace Game::PathsLib
