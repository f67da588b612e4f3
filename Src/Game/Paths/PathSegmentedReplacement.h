// Segmented replacement: before an edit works on a part, the part is replaced by an equivalent
// list of smaller parts (a long segment cut into short pieces along its curve, a junction's long
// arms pulled back to stubs plus leading segments), so that the edit touches only a short piece.
#pragma once

#include "Src/Game/Paths/PathEditGeometry.h"

namespace Game::PathsLib
{
namespace PathEdit
{
// The replacement list in order along the part; partOut and endOut name the piece and end that
// stand for the given end afterwards. A part of another kind than a spline segment stands for
// itself.
void CreateSegmentedReplacement(const PathPartBuilder& builder, const PathPartRef& part, uint64_t end,
                                std::vector<PathPartRef>& list, PathPartRef& partOut, uint64_t& endOut);
// Cuts a two-ended segment into pieces at most 0.26 x its centre width apart along its curve.
void SplitLongSegment(const PathPartBuilder& builder, const PathPartRef& segment, uint64_t end,
                      std::vector<PathPartRef>& list, PathPartRef& partOut, uint64_t& endOut);
// Pulls each arm of a part with more than two ends back to a stub plus a leading segment.
void ShortenJunctionArms(const PathPartBuilder& builder, const PathPartRef& part, uint64_t end,
                         std::vector<PathPartRef>& list, PathPartRef& partOut, uint64_t& endOut);
// Whether the side edge (side 1: left, 0: right) of a new end at c facing d, w wide, stays clear
// of the neighbour end k of the part; `hit` gets the crossing of the two edge lines, or the
// neighbour's position when they do not cross. An end the part does not have is clear.
bool EdgeLineClear(const IPathPart& part, uint64_t k, int32_t side, const fVector3& c, const fVector3& d, float w,
                   fVector3& hit);
} // namespace PathEdit
} // namespace Game::PathsLib
