// The triangle-fan point test of a segment's outline: a point is inside when it lies in a triangle
// (centre, a, b) of two consecutive outline points, in XZ. The wide form reads four outline points
// per step and must answer exactly as the plain one does, bit for bit, on every input.
#pragma once

#include "Src/Game/Paths/PathPartGeometry.h"

namespace Game::PathsLib::PathEdit
{
// A side whose start lies within 0.0316 of the point is passed over.
bool PointInOutlineFan(const fVector3& point, const fVector3& centre, const PathOutline& outline);
// The one-point-at-a-time form the wide one is checked against.
bool PointInOutlineFanPlain(const fVector3& point, const fVector3& centre, const PathOutline& outline);
} // namespace Game::PathsLib::PathEdit
