/*
 * Checks the camera's projection, view and combined matrices and its culling frustum against
 * independent double-precision calculations. Seeded random cameras of each projection kind go
 * through the matrix builders and are compared element by element with the reference. The frustum
 * tests use points and corners known to lie inside, and require that the volume never rejects
 * them. Cached results are rebuilt according to dirty flags, so a test that writes camera fields
 * directly must set the matching flag before it reads a cached matrix again.
 */
#include "render/views/frCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace
{
using D44 = double[4][4];

// Double-precision projections, written from the camera conventions (row vectors, reversed depth).
void ReferenceProjection(const frCamera& c, bool rev, D44 m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = 0.0;
    // Reversed depth is one minus forward depth. With w equal to view z, the z coefficient c
    // becomes 1 - c and the constant term changes sign, which s and b express: s = -1 and b = 1
    // when reversed, s = 1 and b = 0 otherwise.
    const double s = rev ? -1 : 1, b = rev ? 1 : 0;
    // The bias scales the near distance: ZNear 0.1 with ZBias 1 gives n = 0.2.
    const double n = double(c.ZNear) * (1.0 + double(c.ZBias)), f = c.ZFar, a = c.AspectRatio;
    // Replaces column 2 by column 3 minus column 2, so z / w becomes 1 - z / w after the divide.
    // The matrix kinds need this general form because their w column can hold anything.
    auto rev2 = [&] {
        if (rev)
            for (int i = 0; i < 4; ++i)
                m[i][2] = m[i][3] - m[i][2];
    };
    switch (c.ProjectionKind)
    {
    case 0:
    case 3:
        if (!c.UseDepthRow)
        {
            const double t = std::tan(double(c.FOVY) / 2);
            // An offset slides the window by that fraction of its full width without resizing it.
            // At 0.25, r is 0.5 * t * a and l is -1.5 * t * a, so the width stays 2 * t * a and
            // m[2][0] comes out as 0.5.
            const double r = t * a * (1 - 2 * double(c.ProjectionOffsetX)), l = -t * a * (1 + 2 * double(c.ProjectionOffsetX));
            const double tp = t * (1 - 2 * double(c.ProjectionOffsetY)), bt = -t * (1 + 2 * double(c.ProjectionOffsetY));
            m[0][0] = 2 / (r - l);
            m[1][1] = 2 / (tp - bt);
            m[2][0] = (r + l) / (l - r);
            m[2][1] = (tp + bt) / (bt - tp);
            m[2][3] = 1;
            // Kind 3 has no far distance. Forward depth is 1 - n / z and reversed depth is n / z,
            // which is 1 at the near plane and approaches 0 without reaching it.
            m[2][2] = c.ProjectionKind == 0 ? s * f / (f - n) + b : s + b;
            m[3][2] = c.ProjectionKind == 0 ? -s * n * f / (f - n) : -s * n;
        }
        else
        {
            // This branch takes its depth terms from DepthRow; near, far, bias and the window
            // offsets play no part.
            const double ct = 1 / std::tan(double(c.FOVY) / 2);
            m[0][0] = ct / a;
            m[1][1] = ct;
            m[0][2] = c.DepthRow.f[0];
            m[1][2] = c.DepthRow.f[1];
            m[2][2] = rev ? 1 - double(c.DepthRow.f[2]) : c.DepthRow.f[2];
            m[3][2] = rev ? -double(c.DepthRow.f[3]) : c.DepthRow.f[3];
            m[2][3] = 1;
        }
        break;
    case 1:
    {
        // The w column holds only the constant OrthoW, so depth stays linear: after the divide,
        // forward depth is (z - n) / (f - n), and the factor w cancels.
        const double w = c.OrthoW;
        m[0][0] = c.OrthoScale;
        m[1][1] = double(c.OrthoScale) * a;
        m[3][3] = w;
        m[2][2] = rev ? -w / (f - n) : w / (f - n);
        m[3][2] = rev ? w + w * n / (f - n) : -w * n / (f - n);
        break;
    }
    case 4:
    case 5:
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] = c.ProjectionMatrix.row[i].f[j];
        // Kind 5 keeps the supplied matrix except for two depth terms, computed from the unbiased
        // ZNear. They must be written before rev2, which reverses whatever column 2 holds at that
        // point.
        if (c.ProjectionKind == 5)
        {
            m[2][2] = double(c.ZFar) / (double(c.ZFar) - c.ZNear);
            m[3][2] = double(c.ZNear) * c.ZFar / (double(c.ZNear) - c.ZFar);
        }
        rev2();
        break;
    default:
        for (int i = 0; i < 4; ++i)
            m[i][i] = 1;
        if (rev)
        {
            m[2][2] = -1;
            m[3][2] = 1;
        }
    }
}

void ExpectNear44(const fMatrix44& got, const D44 want, const char* what)
{
    // The tolerance is absolute up to magnitude 1 and relative above it: an expected 200 may be
    // off by 0.002.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(got.row[i].f[j], want[i][j], 1e-5 * std::fmax(1.0, std::fabs(want[i][j]))) << what << " m" << i << j;
}

frCamera RandomCamera(std::mt19937& rng, int kind)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    frCamera c;
    c.ProjectionKind = kind;
    c.ZNear = 0.05f + 0.5f * (u(rng) + 1.0f);
    // The far distance is at least 10 beyond ZNear, while the bias adds at most half of ZNear, so
    // f - n stays well above zero.
    c.ZFar = c.ZNear + 10.0f + 500.0f * (u(rng) + 1.0f);
    c.ZBias = 0.25f * (u(rng) + 1.0f);
    c.AspectRatio = 1.0f + 0.5f * u(rng);
    c.FOVY = 1.0f + 0.5f * u(rng);
    c.ProjectionOffsetX = 0.1f * u(rng);
    c.ProjectionOffsetY = 0.1f * u(rng);
    c.OrthoScale = 0.02f + 0.01f * u(rng);
    c.OrthoW = 1.0f + 0.5f * u(rng);
    // Only kind 0 draws this random number, because the test short-circuits; about a quarter of
    // its cameras use the depth row.
    c.UseDepthRow = kind == 0 && u(rng) > 0.5f;
    c.DepthRow = fVector4(0.1f * u(rng), 0.1f * u(rng), 1.0f + 0.1f * u(rng), -0.1f + 0.05f * u(rng));
    c.ProjectionMatrix = fMatrix44::Identity();
    c.ProjectionMatrix.row[0].f[0] = 1.2f;
    c.ProjectionMatrix.row[1].f[1] = 1.6f;
    c.ProjectionMatrix.row[2].f[2] = 1.001f;
    c.ProjectionMatrix.row[2].f[3] = 1.0f;
    c.ProjectionMatrix.row[3].f[2] = -0.1f;
    c.ProjectionMatrix.row[3].f[3] = 0.0f;
    // A rotation (right x up = forward) and a position.
    const float ang = 3.0f * u(rng);
    const float cs = std::cos(ang), sn = std::sin(ang);
    c.Transform.row[0] = fVector4(cs, 0.0f, -sn, 0.0f);
    c.Transform.row[1] = fVector4(0.0f, 1.0f, 0.0f, 0.0f);
    c.Transform.row[2] = fVector4(sn, 0.0f, cs, 0.0f);
    c.Transform.row[3] = fVector4(100.0f * u(rng), 10.0f * u(rng), 100.0f * u(rng), 1.0f);
    // The fields above were written directly, so every cache has to be marked stale.
    c.DirtyFlags = frCamera::DirtyAll;
    return c;
}

TEST(frCamera, DefaultCameraProjectsNearToOneAndFarToZero)
{
    frCamera c;
    const fMatrix44& p = *c.GetProjectionMatrix();
    // The two scales, 0.75 and 1, mean a half-angle tangent of 1 and an aspect of 4/3.
    EXPECT_FLOAT_EQ(p.row[0].f[0], 0.75f);
    EXPECT_FLOAT_EQ(p.row[1].f[1], 1.0f);
    EXPECT_NEAR(p.row[2].f[2], -0.1f / 999.9f, 1e-8);  // 1 - f/(f - n) cancels in float
    EXPECT_NEAR(p.row[3].f[2], 100.0f / 999.9f, 1e-7);
    // Depth after the divide for a point on the view axis. At z = 0.1 the numerator is 99.99 /
    // 999.9 = 0.1, and dividing by w = 0.1 gives 1.
    auto depth = [&](float z) { return (z * p.row[2].f[2] + p.row[3].f[2]) / (z * p.row[2].f[3] + p.row[3].f[3]); };
    EXPECT_NEAR(depth(0.1f), 1.0f, 1e-6);
    EXPECT_NEAR(depth(1000.0f), 0.0f, 1e-6);
    c.ProjectionOffsetX = 0.25f;
    c.DirtyFlags |= frCamera::DirtyProjection;
    c.GetProjectionMatrix();
    EXPECT_FLOAT_EQ(c.Projection.row[2].f[0], 0.5f);
    EXPECT_FLOAT_EQ(c.Projection.row[0].f[0], 0.75f);
}

TEST(frCamera, MatricesOfEveryKindEqualADoubleReference)
{
    std::mt19937 rng(11);
    for (int kind = 0; kind <= 6; ++kind)
        for (int trial = 0; trial < 50; ++trial)
        {
            frCamera c = RandomCamera(rng, kind);
            for (bool rev : {false, true})
            {
                fMatrix44 got;
                frCamera::BuildProjectionMatrix(got, c, rev);
                D44 want;
                ReferenceProjection(c, rev, want);
                ExpectNear44(got, want, rev ? "reversed" : "forward");
            }
            c.UpdateViewProjection();
            D44 proj;
            ReferenceProjection(c, true, proj);
            // View: transpose of the axes with the negated projections of the position.
            double view[4][4];
            // Transposing the axes inverts them only because the rows of Transform are
            // orthonormal; RandomCamera builds them that way.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    view[i][j] = c.Transform.row[j].f[i];
            for (int j = 0; j < 3; ++j)
            {
                double d = 0;
                for (int k = 0; k < 3; ++k)
                    d += double(c.Transform.row[3].f[k]) * c.Transform.row[j].f[k];
                view[3][j] = -d;
            }
            for (int i = 0; i < 3; ++i)
                view[i][3] = 0;
            view[3][3] = 1;
            D44 vp;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                {
                    // Row vectors multiply from the left, so the view matrix comes first in the
                    // product.
                    vp[i][j] = 0;
                    for (int k = 0; k < 4; ++k)
                        vp[i][j] += view[i][k] * proj[k][j];
                }
            ExpectNear44(c.View, view, "view");
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_NEAR(c.ViewProjection.row[i].f[j], vp[i][j], 1e-4 * std::fmax(1.0, std::fabs(vp[i][j])));
            EXPECT_EQ(c.DirtyFlags & (frCamera::DirtyView | frCamera::DirtyProjection | frCamera::DirtyViewProjection), 0u);
        }
}

TEST(frCamera, ZBiasMovesTheNearPlaneExceptForTheMatrixKind)
{
    frCamera c;
    c.ZBias = 1.0f;
    fMatrix44 biased, plain;
    frCamera::BuildProjectionMatrix(biased, c, false);
    c.ZBias = 0.0f;
    c.ZNear = 0.2f;
    frCamera::BuildProjectionMatrix(plain, c, false);
    EXPECT_NEAR(biased.row[3].f[2], plain.row[3].f[2], 1e-6);
    // The same bias must now change nothing, hence the exact comparison at the end.
    c.ProjectionKind = frCamera::MatrixNearFar;
    c.ZNear = 0.1f;
    frCamera::BuildProjectionMatrix(plain, c, false);
    c.ZBias = 1.0f;
    frCamera::BuildProjectionMatrix(biased, c, false);
    EXPECT_EQ(biased.row[3].f[2], plain.row[3].f[2]);
}

TEST(frCamera, GettersRebuildOnlyWhatIsDirty)
{
    frCamera c;
    c.GetViewMatrix();
    c.View.row[0].f[0] = 42.0f;  // a clean cache is returned as it is
    EXPECT_EQ(c.GetViewMatrix()->row[0].f[0], 42.0f);
    c.UpdateViewProjection();
    c.Transform.row[3] = fVector4(5.0f, 0.0f, 0.0f, 1.0f);
    // Only the view is flagged. GetViewMatrix rebuilds it but leaves the combined matrix as it
    // was, until UpdateViewProjection runs.
    c.DirtyFlags |= frCamera::DirtyView;
    EXPECT_EQ(c.GetViewMatrix()->row[3].f[0], -5.0f);
    EXPECT_NE(c.ViewProjection.row[3].f[0], c.View.row[3].f[0] * c.Projection.row[0].f[0]);  // stale until updated
    c.UpdateViewProjection();
    EXPECT_FLOAT_EQ(c.ViewProjection.row[3].f[0], -5.0f * 0.75f);
}

// Points sampled inside the view volume never classify as outside, in spheres or boxes holding them.
TEST(frCamera, SampledPointsOfEveryFrustumAreNeverOutside)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    for (int kind : {0, 1, 2, 3, 4, 5})
        for (int trial = 0; trial < 30; ++trial)
        {
            frCamera c = RandomCamera(rng, kind);
            c.UseDepthRow = 0;
            c.ZBias = 0.0f;
            c.UpdateFrustum();
            // Kind 3 has one plane fewer, in line with its projection having no far term, yet the
            // loop below still uses eight corners.
            EXPECT_EQ(c.Frustum.planeCount, kind == 3 ? 5 : 6);
            for (int s = 0; s < 200; ++s)
            {
                // A convex combination of the corners lies inside the frustum.
                float w[8], total = 0.0f;
                for (float& x : w)
                    total += (x = u01(rng) * u01(rng));
                float p[3] = {0, 0, 0};
                for (int i = 0; i < 8; ++i)
                    for (int a = 0; a < 3; ++a)
                        p[a] += w[i] / total * c.FrustumCorners[i].f[a];
                const float r = 0.01f + u01(rng);
                EXPECT_NE(c.Frustum.TestSphere(p, r), -1);
                EXPECT_NE(c.Frustum.TestSphere(p, 0.0f), -1) << "kind " << kind;
                // The point sits on the box's boundary, at its upper x and lower z, so the box
                // holds it with no margin on those sides.
                const float lo[3] = {p[0] - r, p[1] - r * 0.5f, p[2]}, hi[3] = {p[0], p[1] + r, p[2] + r};
                EXPECT_NE(c.Frustum.TestBox(lo, hi), -1) << "kind " << kind;
            }
        }
}

TEST(frCullVolume, SpheresOneRadiusOutIntersectAndTouchingBoundsIsOutside)
{
    frFrustumVolume v;
    // A right-angle field of view with aspect 1, near 1 and far 10. The results read as -1
    // outside, 0 crossing and 1 fully inside.
    frBuildLocalFrustum(v, 1.5707964f, 1.0f, 1.0f, 10.0f);
    const float onNear[3] = {0.0f, 0.0f, 0.5f};  // 0.5 in front of the near plane
    EXPECT_EQ(v.TestSphere(onNear, 0.5f), 0);
    EXPECT_EQ(v.TestSphere(onNear, 0.49f), -1);
    const float mid[3] = {0.0f, 0.0f, 5.0f};
    EXPECT_EQ(v.TestSphere(mid, 0.1f), 1);
    // Crossing a side plane near a corner while only touching the bounds' far face.
    const float lo[3] = {-1.0f, -1.0f, 10.0f}, hi[3] = {1.0f, 1.0f, 11.0f};
    EXPECT_EQ(v.TestBox(lo, hi), -1);
    frFrustumVolume none;
    // With no planes there is nothing to be outside of, so even a huge sphere counts as inside.
    none.planeCount = 0;
    EXPECT_EQ(none.TestSphere(mid, 1e9f), 1);
    EXPECT_EQ(none.TestBox(lo, hi), 1);
    // Two equal corners: the normal of the degenerate plane is +z.
    const fVector4 p(1, 2, 3, 1);
    const fVector4 n = frPlaneFromCorners(p, p, fVector4(4, 5, 6, 1));
    EXPECT_EQ(n.f[0], 0.0f);
    EXPECT_EQ(n.f[2], 1.0f);
}

TEST(frCamera, CopiesNeverShareFrustumArrays)
{
    frCamera a;
    a.UpdateFrustum();
    frCamera b(a);
    // Frustum holds pointers into the camera's own arrays. A plain memberwise copy would leave
    // them aimed at the source camera, so copying has to re-aim them, and assignment below must do
    // the same.
    EXPECT_EQ(b.Frustum.planes, b.FrustumPlanes);
    EXPECT_EQ(b.Frustum.points, b.FrustumCorners);
    EXPECT_EQ(b.FrustumPlanes[3].f[1], a.FrustumPlanes[3].f[1]);
    frCamera c;
    c = a;
    EXPECT_EQ(c.Frustum.planes, c.FrustumPlanes);
    EXPECT_EQ(c.Frustum.pointCount, 8);
}
} // namespace

// A perspective camera's frustum against one built in double precision from its field of view,
// aspect, near and far distances and transform: every corner is a reference corner, all eight
// reference corners lie on the inner side of every plane (n . p <= w), the far corners lie two on
// each side plane and four on the far one, and the near corners four on the near one.
TEST(frCamera, PerspectiveFrustaEqualADoubleReference)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 50; ++trial)
    {
        frCamera c = RandomCamera(rng, 0);
        c.UseDepthRow = 0;
        c.ZBias = 0.0f;
        // The reference corners are symmetric about the view axis, so the window offsets must be
        // zero.
        c.ProjectionOffsetX = c.ProjectionOffsetY = 0.0f;
        c.UpdateFrustum();
        const double t = std::tan(double(c.FOVY) / 2), a = c.AspectRatio;
        double corners[8][3];
        for (int k = 0; k < 8; ++k)
        {
            // Bit 0 of k picks right or left, bit 1 up or down, bit 2 far or near. Corner 5 is
            // right, down and far.
            const double d = (k & 4) ? double(c.ZFar) : double(c.ZNear);
            const double local[3] = {((k & 1) ? 1 : -1) * t * a * d, ((k & 2) ? 1 : -1) * t * d, d};
            for (int j = 0; j < 3; ++j)
                corners[k][j] = local[0] * c.Transform.row[0].f[j] + local[1] * c.Transform.row[1].f[j] +
                                local[2] * c.Transform.row[2].f[j] + c.Transform.row[3].f[j];
        }
        // Single precision at the scale of the camera's position and its far distance.
        const double position = std::hypot(c.Transform.row[3].f[0], c.Transform.row[3].f[1], c.Transform.row[3].f[2]);
        const double tolerance = 2e-5 * (position + double(c.ZFar));
        for (const fVector4& got : c.FrustumCorners)
        {
            // Corners are matched by nearest distance, so the test does not depend on the order in
            // which the camera stores them.
            double nearest = 1e30;
            for (const auto& want : corners)
                nearest = std::fmin(nearest, std::hypot(got.f[0] - want[0], got.f[1] - want[1], got.f[2] - want[2]));
            EXPECT_LT(nearest, tolerance) << "trial " << trial;
        }
        ASSERT_EQ(c.Frustum.planeCount, 6);
        std::multiset<int> farOn;
        int nearPlanes = 0;
        for (int p = 0; p < 6; ++p)
        {
            const fVector4& plane = c.FrustumPlanes[p];
            const double length = std::hypot(plane.f[0], plane.f[1], plane.f[2]);
            ASSERT_GT(length, 0.0);
            int on[2] = {0, 0};
            for (int k = 0; k < 8; ++k)
            {
                const double* q = corners[k];
                // Signed distance from the plane, positive outside. Dividing by the normal's
                // length lets planes of any scale share one tolerance in world units.
                const double side = (plane.f[0] * q[0] + plane.f[1] * q[1] + plane.f[2] * q[2] - plane.f[3]) / length;
                EXPECT_LE(side, tolerance) << "trial " << trial << " plane " << p;
                // k >> 2 is 0 for the four near corners and 1 for the four far ones.
                on[k >> 2] += std::fabs(side) <= tolerance;
            }
            farOn.insert(on[1]);
            nearPlanes += on[0] == 4 && on[1] == 0;
        }
        // The near plane holds no far corner, each of the four side planes two, and the far plane
        // four. A multiset leaves the order of the planes open.
        EXPECT_EQ(farOn, (std::multiset<int>{0, 2, 2, 2, 2, 4})) << "trial " << trial;
        EXPECT_EQ(nearPlanes, 1) << "trial " << trial;
    }
}
