// The plaza fill: the ring of connected parts around a point, its edge loops, and the plaza made
// from them. The fill reports the ring as removed and the plaza as added; the caller's change
// list decides what is committed.
#pragma once

#include "Src/Game/Paths/PathPlaza.h"

namespace Game::PathsLib
{
class PathChangeList;

namespace PathEdit
{
// The end of p nearest (squared distance) to any end of q; 0 when either has no ends.
uint64_t NearestEndToPart(const IPathPart& p, const IPathPart& q);
// The closed loop of edges along a ring of parts; `orientation` set gives the plaza's own loop
// (outline and side flags set), clear the fill shape's loop (reversed, curves reversed).
fArray<PathEdgeElement> BuildPlazaEdgeElements(const fArray<PathPartRef>& ring, bool orientation,
                                               const PathChangeList* list);
// The ring of parts around the point from the start part's end n; false when the walk meets an
// open end, a part of other grounding or level, a part with fewer than two ends, or itself early.
bool TraceEnclosingLoop(const PathPartRef& start, uint64_t end, const fVector3& point, const PathChangeList& list,
                        fArray<PathPartRef>& ring);
// Fills the area around the point: `removed` gets the ring, `added` the plaza.
bool TryCreatePlazaFill(const PathPartBuilder& builder, const PathChangeList& list, const PathPartRef& part,
                        const fVector3& point, fArray<PathPartRef>& added, fArray<PathPartRef>& removed);
} // namespace PathEdit

// The plaza over the ring: the fill shape first, then one part element per spline segment of the
// ring in ring order. The plaza is grounded as the part the fill starts from.
fRefHandle<PathPlaza> PlazaFill(const fArray<PathPartRef>& ring, const PathType& type, const PathPartBuilder& builder,
                                bool grounded, const PathChangeList* list);
} // namespace Game::PathsLib
