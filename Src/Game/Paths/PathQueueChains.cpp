// Queue chain walks and guide splines.
#include "Src/Game/Paths/PathQueueChains.h"

#include "Src/Game/Paths/PathConnectionRules.h"
#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cfloat>
#include <map>

namespace Game::PathsLib
{
namespace
{
using QueueVisited = std::map<const IPathPart*, uint8_t>;

// The join kind is read only after the part is known to be a join.
bool IsPlatformJoin(const IPathPart& part)
{
    return part.PartType() == PathPartType_JoinPart && part.JoinPartType() == PathJoinPartType_RidePlatform;
}

// A part without a path type does not count as a queue.
bool IsQueuePart(const IPathPart& part)
{
    const PathType* type = part.GetPathType();
    return type && type->bQueue;
}

// One direction of the walk. Answers false when the chain closes on itself.
bool WalkQueue(const PathSystem& system, const PathChangeList* list, PathPartRef current, uint64_t end,
               QueueVisited& visited, QueueChainCollector* collector, bool atBack, PathPartRef& last)
{
    for (;;)
    {
        // nextEnd receives the end by which the walk enters next.
        PathPartRef next;
        uint64_t nextEnd = 0;
        if (!system.GetConnectedPart(current, end, next, nextEnd, list))
            break;
        // Tested before the queue rule, so any link back to a visited part counts as a loop. Both
        // directions share the map, so the second walk also fails on reaching a part found by the
        // first.
        const bool seen = next && visited.count(next.Get()) != 0;
        if (seen)
            return false;
        if (!next || !PathEdit::CanContinueQueue(current, end, next, nextEnd))
            break;
        visited[next.Get()] = 1;
        // Adding at the back in one direction and at the front in the other keeps the chain in
        // order with the start between the two halves.
        if (collector)
            atBack ? collector->PushBack(next) : collector->PushFront(next);
        current = next;
        // A part with any other number of ends is still collected, but the chain stops at it
        // because there is no single opposite end.
        if (current->NumEnds() != 2)
            break;
        // Entered by end 0, the part is left by end 1, and the other way round.
        end = 1 - nextEnd;
    }
    // This is the starting part itself when nothing could follow it.
    last = current;
    return true;
}

fVector3 QueueChainNeg(const fVector3& v)
{
    return fVector3(fLane::Zero() - v.m);
}

void AppendPiece(fSpline& spline, const fVector3& p0, const fVector3& d0, const fVector3& p1, const fVector3& d1)
{
    // The plaza edges pass the end widths here; zero widths leave the piece without a side offset.
    const PathEdgeCurve c = PathEdit::BuildEndEdgeCurve(p0, d0, p1, d1, 0.0f, 0.0f);
    fBezierCurve curve;
    for (int i = 0; i < 4; ++i)
        curve.P[i] = c.p[i];
    spline.AddSegment(curve);
}
} // namespace

namespace PathEdit
{
bool IsQueueOrRidePlatform(const PathPartRef& part)
{
    return part && (IsQueuePart(*part) || IsPlatformJoin(*part));
}

bool CanContinueQueue(const PathPartRef& part, uint64_t end, const PathPartRef& next, uint64_t nextEnd)
{
    if (!IsQueueOrRidePlatform(part) || !IsQueueOrRidePlatform(next))
        return false;
    // A queue part passes with any end, so a link from a queue to a platform depends only on the
    // platform's own end.
    return (IsQueuePart(*part) || IsRidePlatformEntranceEnd(part, end)) &&
           (IsQueuePart(*next) || IsRidePlatformEntranceEnd(next, nextEnd));
}

bool FindQueueEnds(const PathPartRef& start, const PathSystem& system, PathPartRef& firstEnd, PathPartRef& secondEnd,
                   const PathChangeList* list, QueueChainCollector* collector)
{
    if (!IsQueueOrRidePlatform(start))
        return false;
    // Added before the end count is checked, so a failed call can leave the start, or part of a
    // chain, in the collector.
    if (collector)
        collector->PushBack(start);
    const uint64_t ends = start->NumEnds();
    if (ends == 0)
    {
        firstEnd = start;
        secondEnd = start;
        return true;
    }
    if (ends > 2)
        return false;
    QueueVisited visited;
    visited[start.Get()] = 1;
    PathPartRef last;
    if (ends == 1)
    {
        // A one-ended start has only end 0 to walk from, so it is the second end itself.
        secondEnd = start;
    }
    else
    {
        if (!WalkQueue(system, list, start, 1, visited, collector, true, last))
        {
            // Setting both outputs to the start marks a loop; TestForQueueLoop relies on it.
            firstEnd = secondEnd = start;
            return false;
        }
        secondEnd = last;
    }
    if (!WalkQueue(system, list, start, 0, visited, collector, false, last))
    {
        firstEnd = secondEnd = start;
        return false;
    }
    firstEnd = last;
    return true;
}

bool TestForQueueLoop(const PathSystem& system, const PathChangeList* list, const PathPartRef& part)
{
    PathPartRef a, b;
    // The other failures leave a and b null, so testing a tells a loop from a part that is no
    // queue or has too many ends.
    return !FindQueueEnds(part, system, a, b, list, nullptr) && a && a == part && b == part;
}
} // namespace PathEdit

// Parts of exactly two ends run their piece from the far end; every other part (a dead end, a
// booth of three ends) from its centre: 1 - t names an end only on a two-ended part.
bool QueueChainCollector::BuildGuideSpline(fSpline& spline, float& width, bool reverse)
{
    // Stays at FLT_MAX when the chain has fewer than two parts, as no pair is measured.
    width = FLT_MAX;
    const uint64_t n = m_parts.size();
    const IPathPart* p = nullptr;
    const IPathPart* q = nullptr;
    uint64_t t = 0;
    for (uint64_t i = 0; i + 1 < n; ++i)
    {
        // With three parts and reverse set, the pairs are 2 and 1, then 1 and 0.
        p = (reverse ? m_parts[n - 1 - i] : m_parts[i]).Get();
        q = (reverse ? m_parts[n - 2 - i] : m_parts[i + 1]).Get();
        // Centre widths 2.0 and 1.5 give 1.3. A part without ends still counts here, although it
        // adds no piece.
        width = std::min(width, std::min(p->CentreWidth()->X() - 0.2f, q->CentreWidth()->X() - 0.2f));
        t = p->FindClosestEnd(*q->Centre());
        if (p->NumEnds() == 0)
            continue;
        if (p->NumEnds() == 2)
            AppendPiece(spline, *p->EndPos(1 - t), *p->EndDir(1 - t), *p->EndPos(t), *p->EndDir(t));
        else
            AppendPiece(spline, *p->Centre(), QueueChainNeg(*p->EndDir(t)), *p->EndPos(t), *p->EndDir(t));
    }
    // p, q and t still hold the last pair; q is null when there was none.
    if (q && p->NumEnds() != 0 && !IsPlatformJoin(*q) && q->NumEnds() != 0)
    {
        const fVector3& from = *p->EndPos(t);
        const uint64_t g = q->FindClosestEnd(from);
        if (q->NumEnds() == 2)
            AppendPiece(spline, from, QueueChainNeg(*p->EndDir(t)), *q->EndPos(1 - g), *q->EndDir(1 - g));
        else
            AppendPiece(spline, from, QueueChainNeg(*p->EndDir(t)), *q->Centre(), *p->EndDir(t));
    }
    fTransform identity{fVector3(1, 0, 0, 0), fVector3(0, 1, 0, 0), fVector3(0, 0, 1, 0), fVector3(0, 0, 0, 1)};
    spline.BuildLengthTable(identity, 16);
    // Empties the chain so the next walk can use the same collector.
    Clear();
    return true;
}
} // namespace Game::PathsLib
