// Picking and projection of cameras against the renderer's own camera maths, and the viewport
// rules of picking.
#include "render/views/CameraScreenQueries.h"

#include "render/views/frCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// The axis may have any length but zero: the division by n is folded into the sine. A quarter turn
// about (0, 1, 0) gives (0, 0.7071, 0, 0.7071).
fTransformQ CameraQueryTransform(float ax, float ay, float az, float angle, float px, float py, float pz)
{
    const float n = std::sqrt(ax * ax + ay * ay + az * az);
    const float s = std::sin(angle * 0.5f) / n;
    fTransformQ t;
    t.orientation = fQuaternion(ax * s, ay * s, az * s, std::cos(angle * 0.5f));
    t.position = fVector3(px, py, pz, 0.0f);
    return t;
}

const CameraPickRow kFullScreen{{-1, -1}, {1, 1}, 1.0f, 1.0f, 0};
}  // namespace

// Each round picks a point in camera space, carries it to the world with CameraWorldRay, projects
// it with CameraWorldToScreen and with the renderer's matrix, then picks at the result and checks
// that the ray comes back through the point.
TEST(CameraScreenQueries, ProjectionAndRaysAgreeWithTheCameraMatrices)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        const fTransformQ t = CameraQueryTransform(unit(random), unit(random), unit(random) + 0.01f, 3.0f * unit(random),
                                                   50 * unit(random), 50 * unit(random), 50 * unit(random));
        const float fov = 0.6f + 0.8f * (unit(random) + 1.0f), aspect = 1.0f + 0.5f * (unit(random) + 1.0f);
        frCamera camera;
        fTransform m;
        camera.Transform = fTransform::FromTransformQ(t, m).AsMatrix44();
        camera.FOVY = fov;
        camera.AspectRatio = aspect;
        camera.DirtyFlags = frCamera::DirtyAll;
        camera.UpdateViewProjection();

        // A point in front of the camera, inside its view.
        const float h = 0.9f * std::tan(fov * 0.5f), depth = 2.0f + 20.0f * (unit(random) + 1.0f);
        float world[3], origin[3], direction[3];
        float scale[3] = {unit(random) * h * aspect * depth, unit(random) * h * depth, depth};
        CameraWorldRay(t, scale, origin, direction);
        // CameraWorldRay returns a direction of length one, so the point's distance from the
        // camera has to be multiplied back in.
        const float length = std::sqrt(scale[0] * scale[0] + scale[1] * scale[1] + scale[2] * scale[2]);
        for (int k = 0; k < 3; ++k)
            world[k] = origin[k] + direction[k] * length;

        float clip[4];
        const fMatrix44& vp = camera.ViewProjection;
        for (int c = 0; c < 4; ++c)
            clip[c] = world[0] * vp.row[0][c] + world[1] * vp.row[1][c] + world[2] * vp.row[2][c] + vp.row[3][c];
        float screen[4];
        CameraWorldToScreen(t, fov, aspect, world, screen);
        SCOPED_TRACE(i);
        // The divide by w gives -1 to 1 while screen coordinates run from 0 to 1: 0.5 becomes
        // 0.75. y is not flipped, so 0 is the bottom edge.
        EXPECT_NEAR(screen[0], 0.5f * clip[0] / clip[3] + 0.5f, 1e-4f);
        EXPECT_NEAR(screen[1], 0.5f * clip[1] / clip[3] + 0.5f, 1e-4f);

        // The ray through that screen point passes the world point.
        CameraPickRow row = kFullScreen;
        row.fieldOfViewY = fov;
        row.aspect = aspect;
        float pick[3];
        ASSERT_EQ(CameraPickScreenPoint(&row, 1, screen[0], screen[1], pick), 0);
        CameraWorldRay(t, pick, origin, direction);
        const float d[3] = {world[0] - origin[0], world[1] - origin[1], world[2] - origin[2]};
        // Takes away the part of d that runs along the ray; the length of what is left is the
        // distance from the point to the ray.
        const float along = d[0] * direction[0] + d[1] * direction[1] + d[2] * direction[2];
        float miss = 0.0f;
        for (int k = 0; k < 3; ++k)
            miss += (d[k] - along * direction[k]) * (d[k] - along * direction[k]);
        EXPECT_LT(std::sqrt(miss), 1e-3f);
    }
}

TEST(CameraScreenQueries, PickingFollowsViewportsAndPriorities)
{
    // Viewports are given in -1 to 1 but screen points in 0 to 1, so (0.5, 0.25) becomes (0,
    // -0.5): on the right edge of row 0 and below row 2.
    const CameraPickRow rows[] = {
        {{-1, -1}, {0, 1}, 1.0f, 1.0f, 0},   // left half
        {{-1, -1}, {1, 1}, 1.0f, 1.0f, 0},   // whole screen, same priority, later row
        {{0, 0}, {1, 1}, 1.0f, 1.0f, 5},     // top right, highest
    };
    struct Case
    {
        float x, y;
        uint32_t count;
        int32_t hit;
    };
    const Case cases[] = {
        {0.25f, 0.5f, 3, 0},  // equal priorities: the lower row
        {0.75f, 0.75f, 3, 2},  // the higher priority wins
        {0.5f, 0.5f, 3, 2},    // the corner of the top-right viewport is inside it
        {0.5f, 0.25f, 3, 0},   // the right edge of the left half is inside it
        {0.75f, 0.25f, 3, 1},
        {0.75f, 0.25f, 1, -1},  // outside every viewport
        {0.5f, 0.5f, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " of " << c.count);
        float d[3] = {7, 7, 7};
        EXPECT_EQ(CameraPickScreenPoint(rows, c.count, c.x, c.y, d), c.hit);
    }
    // The centre of a full-screen camera looks along its forward axis.
    const fTransformQ t = CameraQueryTransform(0, 1, 0, 1.5707964f, 1, 2, 3);
    float d[3], origin[3], direction[3];
    ASSERT_EQ(CameraPickScreenPoint(&kFullScreen, 1, 0.5f, 0.5f, d), 0);
    CameraWorldRay(t, d, origin, direction);
    EXPECT_EQ(origin[1], 2.0f);
    EXPECT_NEAR(direction[0], 1.0f, 1e-6f);
    EXPECT_NEAR(direction[2], 0.0f, 1e-6f);
    const float zero[3] = {0, 0, 0};
    // A zero vector has no direction, so the ray falls back to +z of the world, although this
    // camera looks along +x.
    CameraWorldRay(t, zero, origin, direction);
    EXPECT_EQ(direction[2], 1.0f);
}

TEST(CameraScreenQueries, PointsBesideOrBehindTheCameraStayFinite)
{
    const fTransformQ t = CameraQueryTransform(0, 1, 0, 0.0f, 0, 0, 0);
    // None of these points lies in front of the camera, which looks along +z from the origin, so a
    // plain divide by depth would give infinities or mirrored results.
    const float points[][3] = {{0, 0, -5}, {0, 0, 0}, {3, 0, 0}, {0, 0, -0.001f}};
    for (const auto& p : points)
    {
        float s[4];
        CameraWorldToScreen(t, 1.0f, 1.7777778f, p, s);
        for (float v : s)
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_LE(s[2], 1.0f);
    }
    // Straight ahead is the screen centre at any depth; 16:9 halves x against 1:1.
    const float ahead[3] = {0, 0, 10}, right[3] = {1, 0, 10};
    float wide[4], square[4];
    CameraWorldToScreen(t, 1.0f, 1.0f, ahead, square);
    EXPECT_FLOAT_EQ(square[0], 0.5f);
    EXPECT_FLOAT_EQ(square[1], 0.5f);
    CameraWorldToScreen(t, 1.0f, 1.0f, right, square);
    CameraWorldToScreen(t, 1.0f, 1.7777778f, right, wide);
    // With a fov of 1 the point lands at about 0.5915 on the square screen and 0.5515 on the wide
    // one; the offsets 0.0915 and 0.0515 differ by the aspect.
    EXPECT_FLOAT_EQ((wide[0] - 0.5f) * 1.7777778f, square[0] - 0.5f);
}
