// Local grid values: equality, the yaw of the grid's orientation, and the snapping and alignment
// arithmetic of placement.
#include "scripting/game/LocalGrid.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "scripting/game/PlacementMaths.h"

namespace Game::PlacementLib
{
namespace Maths
{
fQuaternion YawQuaternion(float a)
{
    // A quaternion holds the sine and cosine of half its angle, so a is halved first; fSinCos
    // returns the sine and writes the cosine to c. A turn of pi/2 gives about (0, 0.7071, 0,
    // 0.7071).
    fVector1 c;
    const fVector1 s = fSinCos(c, fVector1(0.5f * a));
    return fQuaternion(0.0f, s.X(), 0.0f, c.X());
}

float YawOf(const fQuaternion& q) { return LocalGrid::GetYRotation(q); }

// The result runs from -2 to 2, and both ends mean the same heading. A yaw of 0.8 is 0.51 quarter
// turns and gives 1; a yaw of 0.7 is 0.45 and gives 0.
float NearestQuarterTurns(const fQuaternion& q) { return Nearest(YawOf(q) / kQuarterTurn); }
} // namespace Maths

using namespace Maths;

namespace
{
// The nearest multiple of the step; a step of 0 or less (no lattice on that axis) leaves the
// value, so no division by zero can reach a position.
float SnapToStep(float x, float step) { return step > 0.0f ? Nearest(x / step) * step : x; }
} // namespace

// The comparison has no tolerance, and q and -q count as different although they turn a vector
// alike.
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
    // These rows hold for a unit quaternion only, since the diagonal uses 2w^2 - 1. For a pure yaw
    // a, F comes out as (sin a, 0, cos a), which is what the yaw is read from.
    r.R = fVector3(2.0f * X * X + 2.0f * W * W - 1.0f, 2.0f * X * Y + 2.0f * W * Z, 2.0f * X * Z - 2.0f * W * Y, 0.0f);
    r.U = fVector3(2.0f * X * Y - 2.0f * W * Z, 2.0f * Y * Y + 2.0f * W * W - 1.0f, 2.0f * Y * Z + 2.0f * W * X, 0.0f);
    r.F = fVector3(2.0f * X * Z + 2.0f * W * Y, 2.0f * Y * Z - 2.0f * W * X, 2.0f * Z * Z + 2.0f * W * W - 1.0f, 0.0f);
    fVector3 euler;
    fRotation::ToEulerAngles(r, euler);
    return euler.X();
}

void LocalGrid::SetYRotation(float angle) { orientation = YawQuaternion(angle); }

// The origin comes off before the inverse turn, the reverse of FromGridSpace, so the two undo each
// other as long as the orientation has unit length.
fVector3 LocalGrid::ToGridSpace(const fVector3& p) const { return RotateInverse(orientation, Sub(p, fVector3(origin.m))); }

fVector3 LocalGrid::FromGridSpace(const fVector3& g) const { return Add(Rotate(orientation, g), fVector3(origin.m)); }

fTransformQ LocalGrid::PositionObjectUsingCorners(const fVector3& size, const fTransformQ& transform) const
{
    const fVector3 R = Rotate(orientation, V3(1.0f, 0.0f, 0.0f));
    const fVector3 F = Rotate(orientation, V3(0.0f, 0.0f, 1.0f));
    const fVector3 f = Rotate(transform.orientation, V3(0.0f, 0.0f, 1.0f));
    const float h = Dot(R, f), l = Dot(F, f);
    // k counts quarter turns from the grid's forward axis: 0 is F, 1 is R, 2 is -F, 3 is -R. On an
    // unturned grid an object at yaw 100 degrees has h = 0.98 and l = -0.17, so k = 1. Equal
    // magnitudes go to the R axis.
    int k;
    if (std::fabs(h) < std::fabs(l))
        k = l > 0.0f ? 0 : 2;
    else
        k = h > 0.0f ? 1 : 3;
    const fQuaternion q = YawQuaternion(GetYRotation(orientation) + float(k) * kQuarterTurn);

    const fVector3 e = Scale(size, 0.5f);
    fVector3 bestCorner = V3(0.0f, 0.0f, 0.0f), bestNode = V3(0.0f, 0.0f, 0.0f);
    float bestDistance = 0.0f;
    for (int corner = 0; corner < 8; ++corner)
    {
        // Sign order (+,+,+), (+,+,-), (+,-,+), ... (-,-,-): bit 2 x, bit 1 y, bit 0 z.
        const fVector3 local = V3(corner & 4 ? -e[0] : e[0], corner & 2 ? -e[1] : e[1], corner & 1 ? -e[2] : e[2]);
        const fVector3 c = Rotate(q, local);
        // Subtracting c still visits all eight corners because the signs are symmetric, and it
        // lets the return add the same c to get from the node back to the centre. Along one axis
        // with size 3, cell 2 and centre 0.4, the corner at 1.9 goes to node 2 and the centre to
        // 0.5.
        const fVector3 x = ToGridSpace(Sub(transform.position, c));
        fVector3 n;
        for (int i = 0; i < 3; ++i)
            n[i] = SnapToStep(x[i], cellSize[i]);
        n[3] = 0.0f;
        const fVector3 d = Sub(x, n);
        const float distance = Dot(d, d);
        if (corner == 0 || distance < bestDistance)
        {
            bestDistance = distance;
            bestCorner = c;
            bestNode = n;
        }
    }
    return fTransformQ{q, Add(FromGridSpace(bestNode), bestCorner)};
}

namespace
{
// The move that puts the bottom (c - e) or the top (c + e) on the nearest level of step s: the
// bottom's when it is strictly smaller.
float LevelAdjustment(float c, float e, float s)
{
    // Written as a negated test so that a NaN step also leaves the height alone.
    if (!(s > 0.0f))
        return 0.0f;
    const float b = c - e, t = c + e;
    // B and T are signed moves. With c = 1.1, e = 0.8 and s = 1 the bottom at 0.3 would move by
    // -0.3 and the top at 1.9 by 0.1, so 0.1 is returned.
    const float B = Nearest(b / s) * s - b;
    const float T = Nearest(t / s) * s - t;
    return std::fabs(B) < std::fabs(T) ? B : T;
}
} // namespace

fTransformQ LocalGrid::PositionObjectUsingCentre(const fVector3& size, const fTransformQ& transform) const
{
    // r is the object's orientation as the grid sees it. Rounding its yaw and turning back by the
    // grid's orientation keeps the grid's own tilt in the result, which PositionObjectUsingCorners
    // drops.
    const fQuaternion r = Mul(Conjugate(orientation), transform.orientation);
    const fQuaternion q = Mul(orientation, YawQuaternion(NearestQuarterTurns(r) * kQuarterTurn));
    const fVector3 c = ToGridSpace(transform.position);
    const float adjustment = LevelAdjustment(c[1], size[1] * 0.5f, cellSize[1]);
    const fVector3 n = V3(SnapToStep(c[0], cellSize[0]), c[1] + adjustment, SnapToStep(c[2], cellSize[2]));
    return fTransformQ{q, FromGridSpace(n)};
}

fVector3 LocalGrid::SnapHeightToGridLevels(const fVector3& size, const fVector3& position) const
{
    const float d = position[1] - origin[1];
    const float adjustment = LevelAdjustment(d, size[1] * 0.5f, cellSize[1]);
    return V3(position[0], origin[1] + d + adjustment, position[2]);
}

fVector3 LocalGrid::GetCellCentre(const fVector3& position) const
{
    const fVector3 x = ToGridSpace(position);
    fVector3 n = V3(0.0f, 0.0f, 0.0f);
    // Floor, not nearest, finds the holding cell on both sides of the origin: with cell size 2,
    // -0.3 lies in the cell from -2 to 0 and gives -1. A point on a border belongs to the cell
    // above it.
    for (int i = 0; i < 3; ++i)
        n[i] = cellSize[i] > 0.0f ? Floor(x[i] / cellSize[i]) * cellSize[i] + cellSize[i] * 0.5f : x[i];
    return FromGridSpace(n);
}

void LocalGrid::AlignWith(const LocalGrid& other)
{
    const fQuaternion r = Mul(Conjugate(other.orientation), orientation);
    orientation = Mul(other.orientation, YawQuaternion(NearestQuarterTurns(r) * kQuarterTurn));
    // The origin is rounded in the other grid's coordinates and with its cell sizes, so this
    // grid's own cell size has no say in where it lands.
    const fVector3 o = other.ToGridSpace(fVector3(origin.m));
    fVector3 n = V3(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i)
        n[i] = SnapToStep(o[i], other.cellSize[i]);
    const fVector3 moved = other.FromGridSpace(n);
    origin = fVector4(moved[0], moved[1], moved[2], 0.0f);
}

float LocalGrid::CommonDivisor(float x, float y)
{
    float a = x > y ? x : y;
    float b = x > y ? y : x;
    // The cut-off treats a tiny remainder left by float rounding as zero. For 6 and 4 the
    // remainders are 2 and then 0, and 2 is returned.
    while (b > 0.001f)
    {
        const float rest = a - Floor(a / b) * b;
        a = b;
        b = rest;
    }
    return a;
}

fVector3 LocalGrid::GetCommonCellSize(const fVector3& c) const
{
    return V3(CommonDivisor(cellSize[0], c[0]), CommonDivisor(cellSize[1], c[1]), CommonDivisor(cellSize[2], c[2]));
}

fTransformQ LocalGrid::GetTransformForRealign(const LocalGrid& newGrid, const fTransformQ& transform) const
{
    // Undoes this grid's turn first and then applies the new one. Cell sizes take no part: an
    // object two units along R stays two units along R, whatever the new cells measure.
    const fQuaternion rotation = Mul(newGrid.orientation, Mul(Conjugate(orientation), transform.orientation));
    const fVector3 position = newGrid.FromGridSpace(ToGridSpace(transform.position));
    return fTransformQ{rotation, position};
}

uint32_t LocalGrid::DebugDraw(float extentX, float extentZ) const
{
    if (!(cellSize[0] > 0.0f) || !(cellSize[2] > 0.0f))
        return 0;
    const float cellsX = Ceil(extentX * 0.5f / cellSize[0]);
    const float cellsZ = Ceil(extentZ * 0.5f / cellSize[2]);
    // Rejects NaN, negative and huge counts before the casts, so the conversions and the sum stay
    // within 32 bits.
    if (!(cellsX >= 0.0f && cellsZ >= 0.0f && cellsX < 65536.0f && cellsZ < 65536.0f))
        return 0;
    // One line per cell border along each axis, both sides of the origin.
    return (2u * uint32_t(cellsX) + 1u) + (2u * uint32_t(cellsZ) + 1u);
}
} // namespace Game::PlacementLib
