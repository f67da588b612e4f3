// Picking path parts under a ray: the per-part centre-and-end test, the box clip that admits a
// change list's parts to it, and the ranking of the near-ray pick. Plain functions of parts, so
// that the script methods and their reference tests share them. Script thread only.
#pragma once

#include "Src/Game/Paths/IPathPart.h"

#include <cfloat>
#include <functional>

namespace Game::PathsLib
{
class PathChangeList;
class PathSystem;
} // namespace Game::PathsLib

namespace Game::LuaScript::API
{
class PathPartPicking
{
public:
    // The best pick of one call: every candidate, committed ones first, competes for it.
    struct Best
    {
        float distanceSq = FLT_MAX;
        PathsLib::PathPartRef part;
    };

    // The ray crosses the part at its centre's height (or, for a ray that is not horizontal, at
    // the height of a raised or lowered end) nearer than the best so far: it becomes the best.
    static void TestRay(const PathsLib::PathPartRef& part, const fVector3& origin, const fVector3& direction,
                        Best& best);
    // The segment origin .. origin + 10000 * direction meets the box.
    static bool SegmentCrossesBounds(const PathsLib::PathPartBounds& bounds, const fVector3& origin,
                                     const fVector3& direction);
    // TestRay over the list's added parts whose box the segment crosses, in the set's order.
    static void TestAddedParts(const PathsLib::PathChangeList& list, const fVector3& origin,
                               const fVector3& direction, Best& best);

    // The near-ray pick's ranking, one candidate at a time in query order.
    struct NearRay
    {
        PathsLib::PathPartRef best;
        float bestHeight = -FLT_MAX;
        float bestDistance = FLT_MAX;
        float nearestDistance = FLT_MAX;
        bool deadEnd = false;
        bool bestGood = false;
    };
    // Whether a path of the tool's type may join the part at the given end.
    using Connectable = std::function<bool(const PathsLib::PathPartRef& part, uint64_t end)>;
    // `system` (may be null) tells whether a raised, sloped segment is held at both ends.
    static void ConsiderNearRay(NearRay& state, const PathsLib::PathPartRef& part, const fVector3& origin,
                                const fVector3& direction, const Connectable& connectable,
                                const PathsLib::PathSystem* system);
};
} // namespace Game::LuaScript::API
