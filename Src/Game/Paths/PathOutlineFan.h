// Point tests of part outlines in four-lane steps: the triangle fan of a segment (a point is inside
// when it lies in a triangle (centre, a, b) of two consecutive outline points, in XZ) and the
// even-odd test of other parts. Each wide form answers exactly as its plain form, on every input.
#pragma once

#include "Src/Game/Paths/PathPartGeometry.h"

namespace Game::PathsLib::PathEdit
{
// A side whose start lies within 0.0316 of the point is passed over.
bool PointInOutlineFan(const fVector3& point, const fVector3& centre, const PathOutline& outline);
// The one-point-at-a-time form the wide one is checked against.
bool PointInOutlineFanPlain(const fVector3& point, const fVector3& centre, const PathOutline& outline);
// PointInOutline (the even-odd test of plazas and join parts) reading four sides per step; it
// answers exactly as PointInOutline does.
bool PointInOutlineWide(const fVector3& point, const PathOutline& polygon);
} // namespace Game::PathsLib::PathEdit
