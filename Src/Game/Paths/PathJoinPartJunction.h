// Junctions on join parts: a new end cut into a stretch of a join part's outline marked as able
// to carry one. The join part is replaced by a copy whose element chain has the end spliced in.
#pragma once

#include "Src/Game/Paths/PathEditGeometry.h"

namespace Game::PathsLib
{
struct JunctionResult;

namespace PathEdit
{
// A point where the outline meets a line: element index, curve parameter and point.
struct PathOutlinePoint
{
    uint64_t element = 0;
    float parameter = 0.0f;
    fVector3 point = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
};

// The site of the new end before splicing.
struct JoinJunctionSite
{
    fVector3 position;
    fVector3 direction;
    float width = 0.0f;
    bool grounded = true;
};

// The two element runs a splice hands to the new join part.
struct JoinJunctionSplice
{
    fArray<PathEdgeElement> replacement;
    fArray<PathEdgeElement> removed;
    uint64_t rightCrossing = 0;
    uint64_t leftCrossing = 0;
};

// Fills the result (removed = [the join part], added = [the new join part] = junction) on success.
bool TryCreateJoinPartJunction(const PathPartBuilder& builder, const PathPartRef& joinPart, const fVector3& position,
                               float width, JunctionResult& result);
bool FindJoinPartJunctionSite(const PathPartBuilder& builder, const fArray<PathEdgeElement>& elements,
                              const fVector3& position, float width, bool grounded, int32_t subdivisions, bool noEnds,
                              const fArray<fVector3>& snapPoints, JoinJunctionSplice& out);
// mode 1: flush (the end is pushed 0.375 out of a straight stretch), 0: offset (curved connections).
bool SpliceJoinPartJunction(const JoinJunctionSite& site, const fArray<PathEdgeElement>& elements,
                            const PathOutlinePoint& nearest, int32_t subdivisions, int32_t mode, bool noEnds,
                            JoinJunctionSplice& out);
// Walks the outline from a point (forward: parameters increasing) until it meets the line, over
// candidate elements only and at most `limit` of chord length.
bool WalkOutlineToLine(const fArray<PathEdgeElement>& elements, bool forward, int32_t subdivisions,
                       const PathOutlinePoint& start, float limit, const fVector3& lineStart, const fVector3& lineEnd,
                       PathOutlinePoint& out);
// The parameter and point of the element's curve nearest the point (over the sampled polyline,
// refined by bisection inside the nearest chord).
void NearestPointOnElement(const PathEdgeElement& element, const fVector3& point, int32_t subdivisions,
                           float& parameter, fVector3& nearest);
} // namespace PathEdit
} // namespace Game::PathsLib
