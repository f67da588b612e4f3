// A network of the real part kinds for save tests and seeds: a ring of four grounded arcs filled
// into a plaza (the arcs saved only for it), a curve with an uncommitted parent, a raised
// one-ended tile, a single tile and a facility join part with resource points.
#pragma once

#include "PathTestPart.h"
#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathPlazaFill.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cmath>
#include <vector>

namespace PathsTest
{
// Every fan triangle from the centre turns the same way: the outline is star-shaped around the
// centre, where the segment's fan test is an exact point-in-polygon test. (An S-bend's concave side
// can hide behind a fan triangle; the fan then takes in a sliver outside the path.)
inline bool StarShapedAroundCentre(const IPathPart& part)
{
    const PathOutline& o = *part.GetContainmentOutline();
    const fVector3& c = *part.Centre();
    for (uint64_t i = 0; i < o.Count(); ++i)
    {
        const fVector3& a = o[i == 0 ? o.Count() - 1 : i - 1];
        const fVector3& b = o[i];
        if ((a.X() - c.X()) * (b.Z() - c.Z()) - (a.Z() - c.Z()) * (b.X() - c.X()) < 0.0f)
            return false;
    }
    return true;
}

inline PathPartRef RingArc(const PathPartBuilder& b, int k, float radius = 10.0f, bool grounded = true, float y = 0.0f)
{
    const float a = float(k) * 1.5707964f, c = a + 1.5707964f;
    auto at = [=](float t) { return P3(radius * std::cos(t), y, radius * std::sin(t)); };
    return CreateSegmentCurve(b, PathType::StandardDefaults(), at(a), at(c), P3(std::sin(a), 0, -std::cos(a)),
                              P3(-std::sin(c), 0, std::cos(c)), 4.0f, 4.0f, grounded, grounded, PathPartRef());
}

inline fArray<PathEdgeElement> JoinPad(float cx, float cz)
{
    fArray<PathEdgeElement> edges;
    auto side = [&](float ax, float az, float bx, float bz) {
        PathEdgeElement e{};
        e.controlPoints[0] = e.controlPoints[1] = fVector4(cx + ax, 0, cz + az, 1);
        e.controlPoints[2] = e.controlPoints[3] = fVector4(cx + bx, 0, cz + bz, 1);
        e.endSite = e.edge = 1;
        edges.PushBack(e);
    };
    side(-3, -2, -1, -2);
    edges.PushBack(PathEdit::MakeEndEdge(P3(cx, 0, cz - 2), P3(0, 0, -1), 2.2f, true, 0));
    side(1, -2, 3, -2);
    side(3, -2, 3, 2);
    side(3, 2, -3, 2);
    side(-3, 2, -3, -2);
    return edges;
}

// Parts are committed with Do (no commit check): the ring is filled through a change list first.
inline void BuildRealNetwork(PathSystem& system, const PathPartBuilder& b, bool withJoinPart = true)
{
    std::vector<PathPartRef> ring = {RingArc(b, 0), RingArc(b, 1), RingArc(b, 2), RingArc(b, 3)};
    PathChangeListRef ringList = system.CreateChangeList();
    for (const PathPartRef& p : ring)
        ringList->AddPathPart(p, true);
    fArray<PathPartRef> added, removed;
    PathEdit::TryCreatePlazaFill(b, *ringList, ring[0], P3(0, 0, 0), added, removed);

    PathChangeListRef list = system.CreateChangeList();
    for (const PathPartRef& p : added)
        list->AddPathPart(p, true);
    PathPartRef parent = CreateSegmentCurve(b, PathType::StandardDefaults(), P3(30, 0, 0), P3(30, 0, 8), P3(0, 0, -1),
                                            P3(0, 0, 1), 3, 3, true, true, PathPartRef());
    list->AddPathPart(CreateSegmentCurve(b, PathType::QueueDefaults(), P3(30, 0, 0), P3(36, 0, 6), P3(0, 0, -1),
                                         P3(1, 0, 0), 3, 3, true, true, parent),
                      true);
    list->AddPathPart(CreateSegmentOneEndedTile(b, PathType::StandardDefaults(), P3(-30, 2, 0), P3(1, 0, 0), 3, false,
                                                false),
                      true);
    list->AddPathPart(CreateSegmentSingleTile(b, PathType::StandardDefaults(), P3(-30, 0, 20), 2.5f, true), true);
    if (!withJoinPart)
    {
        list->Do(Kestro::Undo::CompletionView());
        return;
    }
    JoinPathPart::Desc d;
    d.type = PathType::StandardDefaults();
    d.joinType = PathJoinPartType_FacilityJoin;
    d.joinIndex = 3;
    d.ownerID = 0x1122334455667788ull;
    d.resourcePoints.PushBack(P3(0, 1, 30));
    d.resourcePoints.PushBack(P3(1, 1, 31));
    list->AddPathPart(PathPartRef(JoinPathPart::Create(JoinPad(0, 30), d, b).Get()), true);
    list->Do(Kestro::Undo::CompletionView());
}
} // namespace PathsTest
