// The directional shadow cascade fit: the default layout, texel-stepped centres, rotation-stable
// extents and atlas rows that put the slice inside its tile.
#include "render/post/Shadows/fRenderDirectionalShadowFit.h"

#include "render/core/material/fRenderLighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using namespace DirectionalShadowFit;

const float kSunDirection[3] = {0.3f, -0.8f, 0.52f};

frCamera ParkLikeCamera(float yaw, float pitch, float x, float y, float z)
{
    frCamera c;
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const float F[3] = {sy * cp, -sp, cy * cp};
    const float R[3] = {cy, 0.0f, -sy};
    const float U[3] = {F[1] * R[2] - F[2] * R[1], F[2] * R[0] - F[0] * R[2], F[0] * R[1] - F[1] * R[0]};
    c.Transform.row[0] = fVector4(R[0], R[1], R[2], 0.0f);
    c.Transform.row[1] = fVector4(U[0], U[1], U[2], 0.0f);
    c.Transform.row[2] = fVector4(F[0], F[1], F[2], 0.0f);
    c.Transform.row[3] = fVector4(x, y, z, 1.0f);
    c.ZNear = 0.25f;
    c.ZFar = 1500.0f;
    c.FOVY = 0.9f;
    c.AspectRatio = 16.0f / 9.0f;
    c.DirtyFlags = frCamera::DirtyAll;
    return c;
}

DirectionalShadowSettings NodeSettings()
{
    DirectionalShadowSettings s;
    s.snapTexels = 4;  // what the shadow node always uses
    return s;
}

float RowDot(const float* row, const float p[3]) { return row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3]; }

float AxisDot(const frCamera& c, int row, const float* p)
{
    return c.Transform.row[row].f[0] * p[0] + c.Transform.row[row].f[1] * p[1] + c.Transform.row[row].f[2] * p[2];
}
}  // namespace

TEST(DirectionalShadowFit, DefaultsGiveFourCascadesOfTwoByTwoTilesEndingAtTheDistances)
{
    const DirectionalShadowSettings s = NodeSettings();
    fRenderShadowCascades block;
    Cascade cascades[4];
    frCamera camera = ParkLikeCamera(0.4f, 0.35f, 10.0f, 12.0f, -30.0f);
    ASSERT_EQ(Fit(s, camera, kSunDirection, block, cascades), 4u);
    Publish(s, 4, block);

    EXPECT_EQ(block.mapSize[0], 2048.0f);
    EXPECT_EQ(block.mapSize[1], 2048.0f);
    EXPECT_FLOAT_EQ(block.mapSize[2], 1.0f / 2048.0f);
    const float ends[4] = {5.0f, 20.0f, 80.0f, 320.0f};
    const float near[4] = {0.25f, 5.0f, 20.0f, 80.0f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const fRenderShadowCascade& c = block.cascades[i];
        EXPECT_EQ(c.endDistance, ends[i]);
        // The square fit covers 976 of the tile's 1024 texels: the slice's diameter.
        const float diameter = camera.ComputeSliceBoundingRadius(near[i], ends[i]);
        EXPECT_FLOAT_EQ(c.squareTexelSize * 976.0f, diameter);
        EXPECT_FLOAT_EQ(c.innerBox[0] * 2.0f, diameter);
        EXPECT_FLOAT_EQ(c.outerBox[0] * 2.0f, diameter * 1016.0f / 976.0f);
        EXPECT_FLOAT_EQ(2.0f / c.projectionScale, diameter * 1024.0f / 976.0f);
        EXPECT_EQ(c.nearDistance, 1.0f);
        EXPECT_EQ(c.slotValue, 2.0f);  // written by no fit

        // The box centre lands on the middle of tile (i mod 2, i / 2) at the middle of the depth range.
        const float tileU = (float(i % 2) * 1024.0f + 512.0f) / 2048.0f, tileV = (float(i / 2) * 1024.0f + 512.0f) / 2048.0f;
        EXPECT_NEAR(RowDot(c.u, c.boxCentre), tileU, 1e-4f);
        EXPECT_NEAR(RowDot(c.v, c.boxCentre), tileV, 1e-4f);
        const float depth = RowDot(c.depth, c.boxCentre);
        EXPECT_GT(depth, 0.0f);
        EXPECT_LT(depth, 1.0f);
        // Every corner of the slice lies inside the tile's fitted square and the depth range.
        for (const fVector4& corner : cascades[i].sliceCamera.FrustumCorners)
        {
            const float p[3] = {corner.f[0], corner.f[1], corner.f[2]};
            EXPECT_LE(std::fabs(RowDot(c.u, p) - tileU), 488.5f / 2048.0f);
            EXPECT_LE(std::fabs(RowDot(c.v, p) - tileV), 488.5f / 2048.0f);
            EXPECT_GT(RowDot(c.depth, p), 0.0f);
            EXPECT_LT(RowDot(c.depth, p), 1.0f);
        }
        // Further along the light is deeper in the map.
        float moved[3] = {c.boxCentre[0] + kSunDirection[0], c.boxCentre[1] + kSunDirection[1], c.boxCentre[2] + kSunDirection[2]};
        EXPECT_GT(RowDot(c.depth, moved), depth);
        // The culling camera is the render camera pulled back along the light.
        EXPECT_FLOAT_EQ(cascades[i].cullingCamera.ZFar, cascades[i].renderCamera.ZFar + 1000.0f);
    }
    EXPECT_EQ(block.viewNear, 0.25f);
    // Fade over a fifth of the last cascade's range: 0 at 272 m, 1 at 320 m.
    EXPECT_FLOAT_EQ(block.fade[0], 1.0f / 48.0f);
    EXPECT_NEAR(272.0f * block.fadeScaleOffset[0] + block.fadeScaleOffset[1], 0.0f, 1e-5f);
    EXPECT_NEAR(320.0f * block.fadeScaleOffset[0] + block.fadeScaleOffset[1], 1.0f, 1e-5f);
    EXPECT_EQ(DepthBiasUnits(s.depthBias[0]), -16777);
}

TEST(DirectionalShadowFit, RotationsKeepEveryExtentAndTranslationsMoveCentresInWholeFourTexelSteps)
{
    std::mt19937 random(146);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), pitch(0.05f, 1.2f), offset(-200.0f, 200.0f);
    const DirectionalShadowSettings s = NodeSettings();
    fRenderShadowCascades first, turned, moved;
    Cascade a[4], b[4], c[4];
    for (int path = 0; path < 40; ++path)
    {
        const float x = offset(random), z = offset(random), y = 5.0f + std::fabs(offset(random)) * 0.1f;
        const float yaw = angle(random), tilt = pitch(random);
        Fit(s, ParkLikeCamera(yaw, tilt, x, y, z), kSunDirection, first, a);
        Fit(s, ParkLikeCamera(angle(random), pitch(random), x, y, z), kSunDirection, turned, b);
        const float step = offset(random) * 0.01f;
        Fit(s, ParkLikeCamera(yaw, tilt, x + step, y, z - step), kSunDirection, moved, c);
        for (uint32_t i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(testing::Message() << "path " << path << " cascade " << i);
            EXPECT_EQ(first.cascades[i].texelSize[0], turned.cascades[i].texelSize[0]);
            EXPECT_EQ(first.cascades[i].projectionScale, turned.cascades[i].projectionScale);
            EXPECT_EQ(first.cascades[i].texelSize[0], moved.cascades[i].texelSize[0]);
            // The light camera's axes stay; its centre moves across the light in whole steps.
            const float stepSize = 4.0f * first.cascades[i].texelSize[0];
            for (int axis = 0; axis < 2; ++axis)
            {
                const float from = AxisDot(a[i].renderCamera, axis, first.cascades[i].boxCentre);
                const float to = AxisDot(c[i].renderCamera, axis, moved.cascades[i].boxCentre);
                EXPECT_FLOAT_EQ(AxisDot(c[i].renderCamera, axis, a[i].renderCamera.Transform.row[axis].f), 1.0f);
                const float steps = (to - from) / stepSize;
                EXPECT_NEAR(steps, std::round(steps), 2e-3f) << "axis " << axis;
            }
        }
    }
}

TEST(DirectionalShadowFit, QualityCodesPublishUpToFourCascadesAndDegenerateInputsStayFinite)
{
    struct Case
    {
        uint32_t quality, published, columns, rows;
    };
    const Case cases[] = {{0, 1, 1, 1}, {1, 2, 2, 1}, {2, 3, 3, 1}, {3, 4, 2, 2}, {4, 4, 3, 2}, {5, 4, 4, 2}, {6, 0, 0, 0}};
    for (const Case& k : cases)
    {
        uint32_t columns = 9, rows = 9;
        AtlasLayout(k.quality, columns, rows);
        EXPECT_EQ(PublishedCascades(k.quality), k.published) << k.quality;
        EXPECT_EQ(columns, k.columns) << k.quality;
        EXPECT_EQ(rows, k.rows) << k.quality;
        DirectionalShadowSettings s = NodeSettings();
        s.quality = k.quality;
        fRenderShadowCascades block;
        Cascade cascades[4];
        EXPECT_EQ(Fit(s, ParkLikeCamera(0.0f, 0.3f, 0.0f, 10.0f, 0.0f), kSunDirection, block, cascades), k.published);
    }

    // A light of zero or not-a-number length points along +z; a camera whose far plane is short
    // of the later distances gives them empty slices at its far plane.
    const float bad[2][3] = {{0.0f, 0.0f, 0.0f}, {NAN, 1.0f, 0.0f}};
    for (const auto& direction : bad)
    {
        float axis[3];
        LightAxis(direction, axis);
        EXPECT_EQ(axis[2], 1.0f);
        frCamera camera = ParkLikeCamera(0.2f, 0.3f, 0.0f, 10.0f, 0.0f);
        camera.ZFar = 50.0f;
        fRenderShadowCascades block;
        Cascade cascades[4];
        ASSERT_EQ(Fit(NodeSettings(), camera, direction, block, cascades), 4u);
        EXPECT_EQ(block.cascades[2].endDistance, 50.0f);
        EXPECT_EQ(block.cascades[3].endDistance, 50.0f);
        for (const fRenderShadowCascade& c : block.cascades)
            for (float v : c.u)
                EXPECT_TRUE(std::isfinite(v));
    }

    // The perpendicular moves in steps: a slightly turned light keeps the same up axis.
    float p0[3], p1[3];
    const float l0[3] = {0.3f, -0.8f, 0.52f}, l1[3] = {0.301f, -0.8f, 0.519f};
    float n0[3], n1[3];
    LightAxis(l0, n0), LightAxis(l1, n1);
    QuantisedPerpendicular(n0, p0), QuantisedPerpendicular(n1, p1);
    EXPECT_NEAR(p0[0] * n0[0] + p0[1] * n0[1] + p0[2] * n0[2], 0.0f, 1e-6f);
    EXPECT_NEAR(p0[0] * p1[0] + p0[1] * p1[1] + p0[2] * p1[2], 1.0f, 1e-3f);
}
