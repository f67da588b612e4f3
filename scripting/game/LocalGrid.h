// A local grid: the placement lattice that modular scenery and building parts snap to, as an
// orientation, a lattice point and a cell size per axis, with the snapping and alignment
// arithmetic of placement. A value type: scripts get copies. An axis whose cell size is 0 or less
// has no lattice: nothing snaps along it.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fVector.h"

namespace Game::PlacementLib
{
struct LocalGrid
{
    fQuaternion orientation = fQuaternion::Identity();  // the lattice runs along its R, U, F axes
    fVector4 origin = fVector4(0.0f, 0.0f, 0.0f, 0.0f);    // a lattice point; lane 3 kept 0
    fVector4 cellSize = fVector4(0.0f, 0.0f, 0.0f, 0.0f);  // step along R, U, F; 0: no lattice on that axis

    // Orientation components, origin and cell size x, y, z equal by floating-point equality (the
    // fourth lanes of origin and cell size are not compared).
    static bool Equals(const LocalGrid& a, const LocalGrid& b);
    // The yaw of an orientation: atan2(F.x, F.z) of its rotation rows, in (-pi, pi]; 0 when the
    // forward axis is within 0.000001 of vertical.
    static float GetYRotation(const fQuaternion& orientation);
    // The orientation becomes the turn by angle radians about +Y, dropping any tilt.
    void SetYRotation(float angle);

    // Grid coordinates of a world point: conjugate(orientation) applied to (p - origin).
    fVector3 ToGridSpace(const fVector3& p) const;
    // The world point of grid coordinates.
    fVector3 FromGridSpace(const fVector3& g) const;

    // The object (full extents `size`) turned to the quarter turn of the grid nearest its forward
    // axis (pitch and roll dropped) and moved so that the corner needing the smallest move lies
    // on a lattice node; the first such corner in sign order wins ties.
    fTransformQ PositionObjectUsingCorners(const fVector3& size, const fTransformQ& transform) const;
    // The object's centre on the nearest node horizontally, its bottom or top face (whichever
    // moves less; the top on a tie) on the nearest grid level, its yaw to the nearest quarter turn.
    fTransformQ PositionObjectUsingCentre(const fVector3& size, const fTransformQ& transform) const;
    // Only the height: the bottom or top face onto the nearest level of the grid's origin height
    // and vertical cell size, in world y.
    fVector3 SnapHeightToGridLevels(const fVector3& size, const fVector3& position) const;
    // The centre of the cell that holds the position.
    fVector3 GetCellCentre(const fVector3& position) const;
    // Turns this grid by whole quarter turns onto the other's yaw and moves its origin onto the
    // other's nearest lattice node; the cell size stays.
    void AlignWith(const LocalGrid& other);
    // Per axis the common divisor of this grid's cell size and c (Euclid on floats down to 0.001);
    // a zero value gives the other unchanged.
    fVector3 GetCommonCellSize(const fVector3& c) const;
    static float CommonDivisor(float a, float b);
    // The transform that stands to newGrid as `transform` stands to this grid.
    fTransformQ GetTransformForRealign(const LocalGrid& newGrid, const fTransformQ& transform) const;
    // Walks the grid lines of the extent (x, z) around the origin in whole cells and returns how
    // many it walked; nothing is drawn (a debug aid without a line renderer yet).
    uint32_t DebugDraw(float extentX, float extentZ) const;
};
} // namespace Game::PlacementLib
