// The ray tests of the path picks. A horizontal ray never divides by its zero height change: it
// tests each part at its centre only, so no infinite or undefined point reaches a part's
// Contains.
#include "Src/Game/Script/PathPartPicking.h"

#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathPartGeometry.h"
#include "Src/Game/Paths/PathSystem.h"

#include <algorithm>
#include <cmath>

using Game::PathsLib::PathPartRef;

namespace
{
float PickLengthSq(const fVector3& v)
{
    return v.X() * v.X() + v.Y() * v.Y() + v.Z() * v.Z();
}

fVector3 PickAlong(const fVector3& origin, const fVector3& direction, float t)
{
    return fVector3(origin.X() + t * direction.X(), origin.Y() + t * direction.Y(), origin.Z() + t * direction.Z(),
                    0.0f);
}

fVector3 PickDifference(const fVector3& a, const fVector3& b)
{
    return fVector3(a.X() - b.X(), a.Y() - b.Y(), a.Z() - b.Z(), 0.0f);
}
} // namespace

namespace Game::LuaScript::API
{
// The distance compared is the squared gap between the centre and the ray's point at the centre's
// height. It is kept even when only an end's height lets the ray hit, so that all candidates rank
// by one measure.
void PathPartPicking::TestRay(const PathPartRef& part, const fVector3& origin, const fVector3& direction, Best& best)
{
    const fVector3 centre = *part->Centre();
    const bool horizontal = direction.Y() == 0.0f;
    fVector3 point = centre, offset;
    if (horizontal)
        offset = PickDifference(centre, origin);
    else
    {
        // With the origin at height 10, direction Y -0.5 and the centre at height 2, t is (2 - 10)
        // / -0.5 = 16.
        point = PickAlong(origin, direction, (centre.Y() - origin.Y()) / direction.Y());
        offset = PickDifference(point, centre);
    }
    const float e = PickLengthSq(offset);
    // Only a strictly smaller distance goes on, so the earlier of two equal candidates stays the
    // best.
    if (!(e < best.distanceSq))
        return;
    if (part->Contains(point))
    {
        best.distanceSq = e;
        best.part = part;
        return;
    }
    // A horizontal ray never reaches another height.
    if (horizontal)
        return;
    const uint64_t ends = part->NumEnds();
    for (uint64_t i = 0; i < ends; ++i)
    {
        const float endY = part->EndPos(i)->Y();
        // An end level with the centre would only repeat the test already made.
        if (std::fabs(centre.Y() - endY) < 0.001f)
            continue;
        if (part->Contains(PickAlong(origin, direction, (endY - origin.Y()) / direction.Y())))
        {
            best.distanceSq = e;
            best.part = part;
            return;
        }
    }
}

// Clips t, counted in lengths of 10000 * direction, against the box one axis at a time. With
// origin X 0, direction X 1 and a box from 20 to 30, the X axis leaves t between 0.002 and 0.003.
bool PathPartPicking::SegmentCrossesBounds(const PathsLib::PathPartBounds& bounds, const fVector3& origin,
                                           const fVector3& direction)
{
    const float o[3] = {origin.X(), origin.Y(), origin.Z()};
    const float d[3] = {direction.X(), direction.Y(), direction.Z()};
    const float lo[3] = {bounds.min.X(), bounds.min.Y(), bounds.min.Z()};
    const float hi[3] = {bounds.max.X(), bounds.max.Y(), bounds.max.Z()};
    float tNear = 0.0f, tFar = FLT_MAX;
    for (int k = 0; k < 3; ++k)
    {
        // An axis the ray does not move along gets a tiny length instead of zero, which keeps the
        // inverse finite. An origin within the box's range there leaves t practically unlimited;
        // one clearly outside it gives an interval beyond 0..1, a miss.
        float length = (o[k] + 10000.0f * d[k]) - o[k];
        if (std::fabs(length) < 1e-6f)
            length = std::copysign(1e-6f, length);
        const float inv = 1.0f / length;
        const float t0 = -o[k] * inv;
        const float b = inv * lo[k] + t0, e = inv * hi[k] + t0;
        tNear = std::max(tNear, std::max(0.0f, std::min(b, e)));
        tFar = k == 0 ? std::max(b, e) : std::min(tFar, std::max(b, e));
    }
    // Touching the box counts as a hit. A box behind the origin ends below t = 0 and fails the
    // first test, because tNear never drops below 0.
    return !(tFar < tNear) && !(tNear > 1.0f);
}

void PathPartPicking::TestAddedParts(const PathsLib::PathChangeList& list, const fVector3& origin,
                                     const fVector3& direction, Best& best)
{
    for (const PathPartRef& part : list.AddedParts().Parts())
    {
        const PathsLib::PathPartBounds* bounds = part->GetBounds();
        if (bounds && SegmentCrossesBounds(*bounds, origin, direction))
            TestRay(part, origin, direction, best);
    }
}

void PathPartPicking::ConsiderNearRay(NearRay& state, const PathPartRef& part, const fVector3& origin,
                                      const fVector3& direction, const Connectable& connectable,
                                      const PathsLib::PathSystem* system)
{
    const fVector3 centre = *part->Centre();
    fVector3 point = centre;
    float height = centre.Y(), w;
    if (direction.Y() == 0.0f)
        w = PickLengthSq(PickDifference(centre, origin));
    else
    {
        point = PickAlong(origin, direction, (centre.Y() - origin.Y()) / direction.Y());
        height = point.Y();
        w = PickLengthSq(PickDifference(point, centre));
    }
    // Heights less than 2 apart count as one level, where the distance decides. Beyond that the
    // higher part wins if it is not above the origin: with the origin at 20 and the best at 4, a
    // part at 7 wins by height, one at 5.5 must be closer.
    const bool near = std::fabs(height - state.bestHeight) < 2.0f;
    const bool below = !state.deadEnd && height <= origin.Y() && height > state.bestHeight && !near;
    const bool closer =
        (near || state.bestHeight > origin.Y()) && w < (state.deadEnd ? state.nearestDistance : state.bestDistance);
    const bool segment = part->PartType() == PathsLib::PathPartType_SplineSegment;
    const uint64_t ends = part->NumEnds();
    const bool deadEnd = segment && ends == 1 && w < state.nearestDistance;
    bool blocked = false;
    // A slope with less than 0.1 between its ends counts as flat and is never blocked.
    if (system && segment && ends == 2 && !part->IsGrounded() &&
        std::fabs(part->EndPos(0)->Y() - part->EndPos(1)->Y()) >= 0.1f)
    {
        PathPartRef a, b;
        uint64_t aEnd = 0, bEnd = 0;
        blocked = system->GetConnectedPart(part, 0, a, aEnd, nullptr) && system->GetConnectedPart(part, 1, b, bEnd, nullptr);
    }
    const bool good = connectable(part, part->FindClosestEnd(point)) && !blocked;
    // The first candidate is taken even if nothing can join it. A connectable one then replaces
    // it, and only another connectable one can replace that.
    const bool taken = !state.best || (!state.bestGood && good) || (state.bestGood && good && (below || closer || deadEnd));
    // Updated after the comparisons, which need the nearest distance of the earlier candidates,
    // and for refused candidates too.
    state.nearestDistance = std::min(w, state.nearestDistance);
    if (!taken)
        return;
    state.best = part;
    state.bestHeight = height;
    state.bestDistance = state.nearestDistance;
    state.bestGood = good;
    // Stays set for the rest of the pick: height alone no longer wins, and closer then compares
    // with the nearest distance of all candidates.
    if (deadEnd)
        state.deadEnd = true;
}
} // namespace Game::LuaScript::API
