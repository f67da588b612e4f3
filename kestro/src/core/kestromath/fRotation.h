// Rotations, transforms and 4x4 matrices as rows of lane values. Rows are the images of the
// x, y, z axes (R, U, F); proper rotations keep R x U = F. Points are rows: p' = p.x R + p.y U + p.z F + P.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

struct fRotation
{
    fVector3 R, U, F;

    static fRotation Identity()
    {
        return {fVector3(1.0f, 0.0f, 0.0f), fVector3(0.0f, 1.0f, 0.0f), fVector3(0.0f, 0.0f, 1.0f)};
    }

    // Inverse of any 3x3 matrix in this layout (no singularity test). Lane 3 is unspecified.
    static fRotation& Inverse(fRotation& out, const fRotation& in);

    // Frames completed from one axis (normalised, fallback (0, 0, 1)).
    static fRotation& FromSide(fRotation& out, const fVector3& side);
    static fRotation& FromUp(fRotation& out, const fVector3& up);
    static fRotation& FromForward(fRotation& out, const fVector3& forward);
    // Frames from a first axis and a hint for a second; a hint parallel to the axis gives (0, 0, 1).
    static fRotation& FromSideAndForward(fRotation& out, const fVector3& side, const fVector3& forwardHint);
    static fRotation& FromUpAndSide(fRotation& out, const fVector3& up, const fVector3& sideHint);
    static fRotation& FromUpAndForward(fRotation& out, const fVector3& up, const fVector3& forwardHint);
    static fRotation& FromForwardAndSide(fRotation& out, const fVector3& forward, const fVector3& sideHint);
    static fRotation& FromForwardAndUp(fRotation& out, const fVector3& forward, const fVector3& upHint);

    static void ToAxisAngle(const fRotation& rotation, fVector3& axis, fVector1& angle);
    static fVector3& ToRotationVector(const fRotation& rotation, fVector3& out);
    // (yaw about +y, pitch about +x, roll about +z), roll also in lane 3.
    static fVector3& ToEulerAngles(const fRotation& rotation, fVector3& out);

    // Turn the whole frame about a world axis by the right-hand rule; lane 3 is left unspecified.
    static fRotation& RotateAboutX(fRotation& rotation, const fVector1& angle);
    static fRotation& RotateAboutY(fRotation& rotation, const fVector1& angle);
    static fRotation& RotateAboutZ(fRotation& rotation, const fVector1& angle);
    static void RotateAboutAxis(fRotation& rotation, const fVector3& unitAxis, const fVector1& angle);
};

struct fMatrix44
{
    fVector4 row[4];

    static fMatrix44 Identity()
    {
        return {{fVector4(1.0f, 0.0f, 0.0f, 0.0f), fVector4(0.0f, 1.0f, 0.0f, 0.0f), fVector4(0.0f, 0.0f, 1.0f, 0.0f),
                 fVector4(0.0f, 0.0f, 0.0f, 1.0f)}};
    }
    // this = this x other (this applied first); other may be this matrix.
    void Multiply(const fMatrix44& other);
    // Adjugate over the row-0 determinant; no singularity test.
    static fMatrix44& Inverse(fMatrix44& out, const fMatrix44& in);
};

struct fTransformQ
{
    fQuaternion orientation;
    fVector3 position;
};

// Rows R, U, F (lane 3 = 0) and P (lane 3 = 1); same layout as an fMatrix44.
struct fTransform
{
    fVector3 R, U, F, P;

    static fTransform& FromTransformQ(const fTransformQ& in, fTransform& out);
    const fMatrix44& AsMatrix44() const { return *reinterpret_cast<const fMatrix44*>(this); }
    fMatrix44& AsMatrix44() { return *reinterpret_cast<fMatrix44*>(this); }
    fVector3 TransformPoint(const fVector3& p) const
    {
        return p.X() * R.m + p.Y() * U.m + p.Z() * F.m + P.m;
    }
    fVector3 TransformDirection(const fVector3& d) const { return d.X() * R.m + d.Y() * U.m + d.Z() * F.m; }
};

static_assert(sizeof(fTransform) == sizeof(fMatrix44), "a transform reads as a 4x4 matrix");
