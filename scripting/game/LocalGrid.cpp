// Local grid values: equality and the yaw of the grid's orientation.
#include "scripting/game/LocalGrid.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/kestromath/fRotation.h"

namespace Game::PlacementLib
{
bool LocalGrid::Equals(const LocalGrid& a, const LocalGrid& b)
{
    for (int i = 0; i < 4; ++i)
        if (a.orientation[i] != b.orientation[i])
            return false;
    for (int i = 0; i < 3; ++i)
        if (a.origin[i] != b.origin[i] || a.cellSize[i] != b.cellSize[i])
            return false;
    return true;
}

float LocalGrid::GetYRotation(const fQuaternion& q)
{
    const float X = q.X(), Y = q.Y(), Z = q.Z(), W = q.W();
    fRotation r;
    r.R = fVector3(2.0f * X * X + 2.0f * W * W - 1.0f, 2.0f * X * Y + 2.0f * W * Z, 2.0f * X * Z - 2.0f * W * Y, 0.0f);
    r.U = fVector3(2.0f * X * Y - 2.0f * W * Z, 2.0f * Y * Y + 2.0f * W * W - 1.0f, 2.0f * Y * Z + 2.0f * W * X, 0.0f);
    r.F = fVector3(2.0f * X * Z + 2.0f * W * Y, 2.0f * Y * Z - 2.0f * W * X, 2.0f * Z * Z + 2.0f * W * W - 1.0f, 0.0f);
    fVector3 euler;
    fRotation::ToEulerAngles(r, euler);
    return euler.X();
}

void LocalGrid::SetYRotation(float angle)
{
    fVector1 c;
    const fVector1 s = fSinCos(c, fVector1(0.5f * angle));
    orientation = fQuaternion(0.0f, s.X(), 0.0f, c.X());
}
} // namespace Game::PlacementLib
