// Conversions between rotation forms, frame builders, axis-angle and Euler extraction, and the
// 3x3 and 4x4 inverses. Frame builders keep R x U = F; directions fall back to (0, 0, 1).
#include "kestro/src/core/kestromath/fRotation.h"

#include "kestro/src/core/kestromath/fMathApprox.h"

using namespace fLane;

namespace
{
// Treats a rotation as three rows R, U and F, the images of the axes, and turns vectors as rows,
// so in a product the left factor acts first. The frame builders keep one direction exactly,
// derive a second perpendicular to it and get the third from a cross product. The axis-angle and
// rotation-vector forms of a matrix go through FromRotation and the shared QuaternionAxisAngle, so
// they inherit its choice of quaternion sign.
const fVector3 kAxisX(1.0f, 0.0f, 0.0f, 0.0f);
const fVector3 kAxisY(0.0f, 1.0f, 0.0f, 0.0f);
const fVector3 kAxisZ(0.0f, 0.0f, 1.0f, 0.0f);

// Compares magnitudes, and a tie counts as false. The builders below use it to pick an auxiliary
// axis at least 45 degrees away from the given direction, so Perpendicular never normalises a
// vector near zero.
inline bool StrictlyLargest(float a, float b, float c)
{
    return __builtin_fabsf(a) > __builtin_fabsf(b) && __builtin_fabsf(a) > __builtin_fabsf(c);
}

// The auxiliary axis made perpendicular to g and normalised.
inline fVector3 Perpendicular(const fVector3& g, const fVector3& e)
{
    // Subtracts the part of e along g, which is correct only when g has unit length.
    return fSafeNormalise(fVector3(e.m - Splat(Dot3(e, g)) * g.m));
}

// Positive angles turn X to Y, Y to Z and Z to X: a quarter turn about axis 2 takes (1, 0, 0) to
// (0, 1, 0). Lane 3 passes through unchanged.
inline fVector3 RotateRow(const fVector3& v, int axis, float s, float c)
{
    float x = v.X(), y = v.Y(), z = v.Z();
    switch (axis)
    {
    case 0: return fVector3(x, y * c - z * s, y * s + z * c, v.W());
    case 1: return fVector3(x * c + z * s, y, z * c - x * s, v.W());
    default: return fVector3(x * c - y * s, x * s + y * c, z, v.W());
    }
}

fRotation& RotateAboutWorldAxis(fRotation& rotation, int axis, const fVector1& angle)
{
    fVector1 c;
    float s = fSinCos(c, angle).X();
    rotation.R = RotateRow(rotation.R, axis, s, c.X());
    rotation.U = RotateRow(rotation.U, axis, s, c.X());
    rotation.F = RotateRow(rotation.F, axis, s, c.X());
    return rotation;
}

float Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}
} // namespace

// Each branch solves first for a component whose magnitude is at least 0.5 for a proper rotation,
// so the division by s stays well conditioned. A quarter turn about Z has trace 1, giving w =
// 0.7071, k = 0.3536 and z = 2 * 0.3536 = 0.7071. A half turn about X has trace -1 and takes the
// second branch with x = 1. Outside the first branch w may come out negative.
fQuaternion& fQuaternion::FromRotation(fQuaternion& out, const fRotation& r)
{
    const float rx = r.R.X(), uy = r.U.Y(), fz = r.F.Z();
    float x, y, z, w;
    if (rx + uy + fz > 0.0f)
    {
        float s = 0.5f * __builtin_sqrtf(((rx + uy) + fz) + 1.0f);
        float k = 0.25f / s;
        w = s;
        x = (r.U.Z() - r.F.Y()) * k;
        y = (r.F.X() - r.R.Z()) * k;
        z = (r.R.Y() - r.U.X()) * k;
    }
    else if (rx > uy && rx > fz)
    {
        float s = 0.5f * __builtin_sqrtf(((rx - uy) - fz) + 1.0f);
        float k = 0.25f / s;
        x = s;
        y = (r.R.Y() + r.U.X()) * k;
        z = (r.R.Z() + r.F.X()) * k;
        w = (r.U.Z() - r.F.Y()) * k;
    }
    else if (uy > fz)
    {
        float s = 0.5f * __builtin_sqrtf(((uy - rx) - fz) + 1.0f);
        float k = 0.25f / s;
        y = s;
        x = (r.R.Y() + r.U.X()) * k;
        z = (r.F.Y() + r.U.Z()) * k;
        w = (r.F.X() - r.R.Z()) * k;
    }
    else
    {
        float s = 0.5f * __builtin_sqrtf(((fz - rx) - uy) + 1.0f);
        float k = 0.25f / s;
        z = s;
        x = (r.R.Z() + r.F.X()) * k;
        y = (r.F.Y() + r.U.Z()) * k;
        w = (r.R.Y() - r.U.X()) * k;
    }
    // Takes out the length error left by an input that is slightly off orthonormal.
    out = fQuaternion(fSafeNormalise4(fVector4(x, y, z, w)).m);
    return out;
}

fQuaternion& fQuaternion::Slerp(fQuaternion& out, const fQuaternion& q1, const fQuaternion& q2, const fVector1& t)
{
    const float d = Dot4(q1, q2);
    // q and -q are the same rotation, so the magnitude of the dot product selects the shorter arc;
    // its sign returns through w2 below.
    const float ad = __builtin_fabsf(d);
    // Rounding can lift the dot product of two unit quaternions just above 1, outside the domain
    // of fAcos.
    const float theta = fAcos(fVector1(ad < 1.0f ? ad : 1.0f)).X();
    const float tt = t.X();
    fVector4 sines = fSinV(fVector4(theta, theta - tt * theta, tt * theta, 0.0f));
    float w1, w2;
    // Below about 0.0045 radians sin(theta) is too small to divide by, and linear weights are
    // practically equal.
    if (ad > 0.99999f)
    {
        w1 = 1.0f - tt;
        w2 = tt;
    }
    else
    {
        w1 = sines.Y() / sines.X();
        w2 = sines.Z() / sines.X();
    }
    // Replaces the sign of w2, which is non-negative for t in 0 to 1. With q2 = -q1 the weights
    // are 1 - t and -t, and the sum is q1 again.
    w2 = __builtin_copysignf(w2, d);
    out = fQuaternion(Splat(w1) * q1.m + Splat(w2) * q2.m);
    return out;
}

// Needs a unit orientation, since the matrix is built without normalising. Lane 3 is 0 in the axis
// rows and 1 in the position, so a matrix product translates points but not directions.
fTransform& fTransform::FromTransformQ(const fTransformQ& in, fTransform& out)
{
    const float X = in.orientation.X(), Y = in.orientation.Y(), Z = in.orientation.Z(), W = in.orientation.W();
    const float x2 = X + X, y2 = Y + Y, z2 = Z + Z, w2 = W + W;
    const float xx = x2 * X, yy = y2 * Y, zz = z2 * Z;
    const float xy = x2 * Y, xz = x2 * Z, yz = y2 * Z;
    const float wx = w2 * X, wy = w2 * Y, wz = w2 * Z;
    out.R = fVector3(1.0f - (yy + zz), xy + wz, xz - wy, 0.0f);
    out.U = fVector3(xy - wz, 1.0f - (xx + zz), yz + wx, 0.0f);
    out.F = fVector3(xz + wy, yz - wx, 1.0f - (xx + yy), 0.0f);
    out.P = WithW(in.position, 1.0f);
    return out;
}

// The cross products of the rows, divided by the determinant, are the columns of the inverse; that
// is why each output row gathers one lane from all three. Rows (2, 0, 0), (0, 1, 0), (0, 0, 1)
// have det = 2 and give R = (0.5, 0, 0). The matrix may hold scale but must be invertible.
fRotation& fRotation::Inverse(fRotation& out, const fRotation& in)
{
    const __m128 a = in.R, b = in.U, c = in.F;
    const fLaneValue bc(Cross3(b, c)), ca(Cross3(c, a)), ab(Cross3(a, b));
    const float det = Dot3(c, ab);
    fRotation r;
    r.R = fVector3(bc.f[0] / det, ca.f[0] / det, ab.f[0] / det, 0.0f);
    r.U = fVector3(bc.f[1] / det, ca.f[1] / det, ab.f[1] / det, 0.0f);
    r.F = fVector3(bc.f[2] / det, ca.f[2] / det, ab.f[2] / det, 0.0f);
    out = r;
    return out;
}

// Computes this * other in place, so this acts first on a row vector. Both operands are copied
// before any row is written, which lets other be the same matrix.
void fMatrix44::Multiply(const fMatrix44& other)
{
    const __m128 o0 = other.row[0], o1 = other.row[1], o2 = other.row[2], o3 = other.row[3];
    fVector4 rows[4] = {row[0], row[1], row[2], row[3]};
    for (int i = 0; i < 4; ++i)
    {
        const fVector4& r = rows[i];
        row[i] = (Splat(r.X()) * o0 + Splat(r.Y()) * o1) + (Splat(r.Z()) * o2 + Splat(r.W()) * o3);
    }
}

fMatrix44& fMatrix44::Inverse(fMatrix44& out, const fMatrix44& in)
{
    float m[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = in.row[i][j];
    // cof[i][j]: signed determinant of m without row i and column j.
    float cof[4][4];
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            float s[9];
            int n = 0;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    if (r != i && c != j)
                        s[n++] = m[r][c];
            // s holds the nine entries left after dropping row i and column j, in row order, so n
            // ends at 9.
            float d = Det3(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
            cof[i][j] = ((i + j) & 1) ? -d : d;
        }
    }
    const float det = ((m[0][0] * cof[0][0] + m[0][1] * cof[0][1]) + m[0][2] * cof[0][2]) + m[0][3] * cof[0][3];
    const float inv = 1.0f / det;
    fMatrix44 r;
    // The inverse is the transposed cofactor matrix over the determinant, hence cof[column][row].
    // The determinant must not be zero.
    for (int i = 0; i < 4; ++i)
        r.row[i] = fVector4(cof[0][i] * inv, cof[1][i] * inv, cof[2][i] * inv, cof[3][i] * inv);
    out = r;
    return out;
}

fRotation& fRotation::FromSide(fRotation& out, const fVector3& side)
{
    fVector3 g = fSafeNormalise(side);
    // side = (1, 0, 0) is strictly largest in X, so Y is the helper and the result is the
    // identity. A tie such as (0.707, 0.707, 0) uses X, still 45 degrees away.
    fVector3 h = Perpendicular(g, StrictlyLargest(g.X(), g.Y(), g.Z()) ? kAxisY : kAxisX);
    out.R = g;
    out.U = h;
    out.F = Cross3(g, h);
    return out;
}

fRotation& fRotation::FromUp(fRotation& out, const fVector3& up)
{
    fVector3 g = fSafeNormalise(up);
    fVector3 h = Perpendicular(g, StrictlyLargest(g.Y(), g.X(), g.Z()) ? kAxisZ : kAxisY);
    out.U = g;
    out.F = h;
    // g and h are perpendicular unit vectors, so their cross product needs no normalising; the
    // order U x F gives R.
    out.R = Cross3(g, h);
    return out;
}

fRotation& fRotation::FromForward(fRotation& out, const fVector3& forward)
{
    fVector3 g = fSafeNormalise(forward);
    fVector3 h = Perpendicular(g, StrictlyLargest(g.Z(), g.X(), g.Y()) ? kAxisX : kAxisZ);
    out.F = g;
    out.R = h;
    out.U = Cross3(g, h);
    return out;
}

fRotation& fRotation::FromSideAndForward(fRotation& out, const fVector3& side, const fVector3& forwardHint)
{
    fVector3 r = fSafeNormalise(side);
    // The side is kept exactly; the hint only fixes the plane that F lies in and on which side. A
    // hint parallel to the side gives a zero cross product and defines no frame, which holds for
    // the hints of the other two-vector builders too.
    fVector3 u = fSafeNormalise(fVector3(Cross3(forwardHint, r)));
    out.R = r;
    out.U = u;
    out.F = Cross3(r, u);
    return out;
}

fRotation& fRotation::FromUpAndSide(fRotation& out, const fVector3& up, const fVector3& sideHint)
{
    fVector3 u = fSafeNormalise(up);
    fVector3 f = fSafeNormalise(fVector3(Cross3(sideHint, u)));
    out.U = u;
    out.F = f;
    out.R = Cross3(u, f);
    return out;
}

fRotation& fRotation::FromUpAndForward(fRotation& out, const fVector3& up, const fVector3& forwardHint)
{
    fVector3 u = fSafeNormalise(up);
    fVector3 r = fSafeNormalise(fVector3(Cross3(u, forwardHint)));
    out.U = u;
    out.R = r;
    out.F = Cross3(r, u);
    return out;
}

fRotation& fRotation::FromForwardAndSide(fRotation& out, const fVector3& forward, const fVector3& sideHint)
{
    fVector3 f = fSafeNormalise(forward);
    fVector3 u = fSafeNormalise(fVector3(Cross3(f, sideHint)));
    out.F = f;
    out.U = u;
    out.R = Cross3(u, f);
    return out;
}

fRotation& fRotation::FromForwardAndUp(fRotation& out, const fVector3& forward, const fVector3& upHint)
{
    fVector3 f = fSafeNormalise(forward);
    // With forward (0, 0, 1) and hint (0, 1, 1) the cross product is (1, 0, 0), so U becomes (0,
    // 1, 0): the hint loses its part along forward.
    fVector3 r = fSafeNormalise(fVector3(Cross3(upHint, f)));
    out.F = f;
    out.R = r;
    out.U = Cross3(f, r);
    return out;
}

namespace
{
// w is the cosine of half the angle, so the result lies between 0 and 2 pi. Both w = 1 and w = -1
// mean no rotation and give angle 0, which also keeps rounded values beyond 1 away from fAcos.
void QuaternionAxisAngle(const fQuaternion& q, fVector3& axis, fVector1& angle)
{
    axis = fSafeNormalise(fVector3(q.m));
    const float w = q.W();
    if (__builtin_fabsf(w) >= 1.0f)
        angle = fVector1(Zero());
    else
    {
        fVector1 a = fAcos(fVector1(w));
        angle = fVector1(a.m + a.m);
    }
}
} // namespace

void fRotation::ToAxisAngle(const fRotation& rotation, fVector3& axis, fVector1& angle)
{
    fQuaternion q;
    // The angle can exceed pi, because FromRotation may return a negative w: w = -0.5 reads as 240
    // degrees about the axis.
    fQuaternion::FromRotation(q, rotation);
    QuaternionAxisAngle(q, axis, angle);
}

fVector3& fQuaternion::ToRotationVector(const fQuaternion& q, fVector3& out)
{
    fVector3 axis;
    fVector1 angle;
    QuaternionAxisAngle(q, axis, angle);
    // A zero angle gives the zero vector whatever the axis is. q and -q give different vectors,
    // opposite in direction, with lengths adding up to 2 pi.
    out = fVector3(axis.m * Splat(angle.X()));
    return out;
}

fVector3& fRotation::ToRotationVector(const fRotation& rotation, fVector3& out)
{
    fVector3 axis;
    fVector1 angle;
    ToAxisAngle(rotation, axis, angle);
    out = fVector3(axis.m * Splat(angle.X()));
    return out;
}

// The angles rebuild the matrix when the identity is turned by RotateAboutZ(roll), then
// RotateAboutX(pitch), then RotateAboutY(yaw). That order makes F.Y equal to -sin(pitch).
fVector3& fRotation::ToEulerAngles(const fRotation& rotation, fVector3& out)
{
    const float fy = rotation.F.Y();
    const float pitch = -fAsin(fVector1(fy)).X();
    float yaw, roll;
    // With F almost vertical, the inputs of both arctangents below shrink towards zero and yaw and
    // roll turn about the same line. Yaw is set to 0 and roll takes the whole turn.
    if (__builtin_fabsf(fy) > 0.999999f)
    {
        yaw = 0.0f;
        roll = fAtan2(fVector1(-rotation.U.X()), fVector1(rotation.R.X())).X();
    }
    else
    {
        // One four-lane call yields both angles; the spare lanes get (0, 1), a well-defined
        // arctangent of 0.
        fVector4 angles = fAtan2V(fVector4(rotation.F.X(), rotation.R.Y(), 0.0f, 0.0f),
                                  fVector4(rotation.F.Z(), rotation.U.Y(), 1.0f, 1.0f));
        yaw = angles.X();
        roll = angles.Y();
    }
    out = fVector3(yaw, pitch, roll, roll);
    return out;
}

// Turns the rows themselves, so the new turn comes after the one already held and is about the
// fixed axis, not the rotated one.
fRotation& fRotation::RotateAboutX(fRotation& rotation, const fVector1& angle) { return RotateAboutWorldAxis(rotation, 0, angle); }
fRotation& fRotation::RotateAboutY(fRotation& rotation, const fVector1& angle) { return RotateAboutWorldAxis(rotation, 1, angle); }
fRotation& fRotation::RotateAboutZ(fRotation& rotation, const fVector1& angle) { return RotateAboutWorldAxis(rotation, 2, angle); }

// Splits each row into a part along the axis, which stays, and a part across it, which turns in
// the plane spanned by itself and its cross product with the axis. The axis must have unit length
// or the split is wrong. The sense of turning matches RotateAboutX, Y and Z.
void fRotation::RotateAboutAxis(fRotation& rotation, const fVector3& unitAxis, const fVector1& angle)
{
    fVector4 c;
    const __m128 s = fSinCosV(c, fVector4(Splat(angle.X())));
    const __m128 k = unitAxis;
    fVector3* rows[3] = {&rotation.R, &rotation.U, &rotation.F};
    for (fVector3* row : rows)
    {
        const __m128 v = *row;
        const __m128 parallel = Splat(Dot3(v, k)) * k;
        const __m128 perpendicular = v - parallel;
        *row = fVector3(Cross3(k, perpendicular) * s + perpendicular * c.m + parallel);
    }
}
