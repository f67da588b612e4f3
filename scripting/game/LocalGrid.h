// A local grid: the placement lattice that modular scenery and building parts snap to, as an
// orientation, a lattice point and a cell size per axis. A value type: scripts get copies.
#pragma once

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
};
} // namespace Game::PlacementLib
