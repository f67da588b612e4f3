// Ride queue chains: the walk from a queue part to the two end parts of its chain, and the
// collector that turns a walked chain into the queue's guide spline. A chain holds queue parts of
// at most two ends and may end at a ride platform's entrance end.
// Invariant: the collector holds the chain in order from the end-0 side to the end-1 side.
#pragma once

#include "Src/Game/Paths/IPathPart.h"
#include "kestro/src/core/kestromath/fSpline.h"

#include <deque>

namespace Game::PathsLib
{
class PathSystem;
class PathChangeList;

class QueueChainCollector
{
public:
    void PushBack(const PathPartRef& part) { m_parts.push_back(part); }
    void PushFront(const PathPartRef& part) { m_parts.push_front(part); }
    void Clear() { m_parts.clear(); }
    uint64_t Count() const { return m_parts.size(); }
    const PathPartRef& operator[](uint64_t i) const { return m_parts[i]; }

    // Appends one cubic piece per consecutive pair (and one through the last part unless it is a
    // ride platform), builds the length table, writes the narrowest usable width and clears the
    // collector. `reverse` walks the chain from its end-1 side.
    bool BuildGuideSpline(fSpline& spline, float& width, bool reverse);

private:
    std::deque<PathPartRef> m_parts;
};

namespace PathEdit
{
// Queue paths and ride platform join parts.
bool IsQueueOrRidePlatform(const PathPartRef& part);
// Both parts are queues or platforms, and each is a queue or has its given end as a platform
// entrance end.
bool CanContinueQueue(const PathPartRef& part, uint64_t end, const PathPartRef& next, uint64_t nextEnd);
// Walks the queue chain through `start` over the committed network seen through `list`. False for
// a start that is not a queue or platform (outputs untouched), for one of more than two ends, and
// for a chain that closes on itself (both outputs are then the start).
bool FindQueueEnds(const PathPartRef& start, const PathSystem& system, PathPartRef& firstEnd, PathPartRef& secondEnd,
                   const PathChangeList* list, QueueChainCollector* collector);
// A queue edit closes a loop: the walk fails with both ends at the part itself.
bool TestForQueueLoop(const PathSystem& system, const PathChangeList* list, const PathPartRef& part);
} // namespace PathEdit
} // namespace Game::PathsLib
