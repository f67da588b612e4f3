// The forest render interface on the recording device: the frame block against an independent
// computation, the sun-height colours, and the renderer's pass steps and bucket bits.
#include "render/trees/graphics/CForestRI.h"
#include "render/trees/graphics/KitVisibleInstances.h"
#include "render/trees/renderer/frSpeedTreeRenderer.h"
#include "tests/render/trees/graphics/TreeGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Works out by hand what the forest's constant blocks should hold and compares that with what
// CForestRI wrote, so a moved offset or an altered formula shows up as a differing float. A test
// that fills a block creates a forest on the recording device, runs an update function, reads the
// block back by byte offset and ends with ReleaseGfx. The colour and pass-step tests call static
// functions and need no forest.
class TreeForestRender : public TreeDeviceFixture
{
protected:
    float FrameFloat(const CForestRI& forest, uint32_t offset) const
    {
        float v = 0;
        forest.FrameBlock().Read(offset, &v, 4);
        return v;
    }
    // Compares bit patterns, so -0.0f and 0.0f differ and an expected value must be computed with
    // the same rounding as the forest's. Offsets are in bytes: float 2 of the array at 288 is read
    // at 288 + 4 * 2 = 296. A mismatch does not stop the loop.
    void ExpectFrameFloats(const CForestRI& forest, uint32_t offset, const float* expected, uint32_t count, const char* what)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const float got = FrameFloat(forest, offset + 4 * i);
            EXPECT_EQ(std::memcmp(&got, &expected[i], 4), 0) << what << " float " << i << ": " << got << " vs " << expected[i];
        }
    }
};
} // namespace

TEST_F(TreeForestRender, TheFrameBlockHoldsTheViewTheViewportAndTheShadowSplits)
{
    CForestRI forest;
    // A camera at (10, 20, 30) turned a quarter about y, with a left-handed perspective.
    const float view[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {30, -20, -10, 1}};
    const float n = 0.5f, f = 300.0f;
    const float projection[4][4] = {{1.2f, 0, 0, 0}, {0, 1.9f, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}};
    // The eye agrees with the view's last row: (10, 20, 30) goes to x = -30 + 30, y = 20 - 20 and
    // z = 10 - 10, the origin. The LOD reference differs from the eye, so mixing up the two cannot
    // pass.
    const float eye[3] = {10, 20, 30}, lod[3] = {11, 0, 29};
    TreeKit::View v;
    v.Set(eye, view, projection, n, f);
    v.SetLodReference(lod);
    ASSERT_TRUE(forest.UpdateFrameConstants(v, 640.0f, 360.0f, 12.5f));

    // The composite without translation: the view's rotation rows (its translation row cleared)
    // times the projection.
    float composite[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0;
            // Row 3 is replaced by (0, 0, 0, 1), so the composite's last row is the projection's
            // last row.
            for (int k = 0; k < 4; ++k)
                s += (i < 3 ? view[i][k] : (k == 3 ? 1.0f : 0.0f)) * projection[k][j];
            composite[i * 4 + j] = s;
        }
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(FrameFloat(forest, 16 + 4 * i), composite[i], 1e-6f) << i;
    ExpectFrameFloats(forest, 272, eye, 3, "camera position");
    const float direction[3] = {1, 0, 0};  // the view's third column
    ExpectFrameFloats(forest, 288, direction, 3, "camera direction");
    ExpectFrameFloats(forest, 304, lod, 3, "LOD reference");
    const float viewport[4] = {640.0f, 360.0f, 1.0f / 640.0f, 1.0f / 360.0f};
    ExpectFrameFloats(forest, 320, viewport, 4, "viewport");
    const float timeFar[2] = {12.5f, 300.0f};
    ExpectFrameFloats(forest, 336, timeFar, 2, "wind time and far clip");
    // The screen matrix: translation (0, 0, -1), then the off-centre orthographic projection.
    const float zRange = 2.0f - 0.1f;
    // Pixel x = 0 lands on -1 and x = 640 on 640 * 2 / 640 - 1 = 1, and y likewise with 360. The
    // depth term stays an unsimplified sum of two quotients because its bits are compared.
    const float screen[16] = {2.0f / 640.0f, 0, 0, 0, 0, 2.0f / 360.0f, 0, 0, 0, 0, 1.0f / zRange, 0,
                              -1.0f, -1.0f, -1.0f * (1.0f / zRange) + 0.1f / (0.1f - 2.0f), 1.0f};
    ExpectFrameFloats(forest, 144, screen, 16, "screen matrix");
    // One shadow map of resolution 4, split at 750 of 1000, fading over its last quarter.
    const float ratio = 750.0f / 1000.0f, fade = ratio * 0.25f;
    const float splits[4] = {ratio, 0, 0, 1.0f};
    ExpectFrameFloats(forest, 432, splits, 4, "split ratios (the fourth keeps its 1)");
    const float texels[12] = {0, 0.25f, 0, 0, -0.25f, -0.25f, 0, 0, -0.25f, 0, 0, 0};
    ExpectFrameFloats(forest, 448, texels, 12, "texel offsets");
    // With ratio 0.75 the fade is 0.1875, so the last two floats are 1 / 0.5625 and its negative,
    // about 1.778 and -1.778.
    const float tail[5] = {0.125f, 0.125f, fade, 1.0f / (ratio - fade), 1.0f / (fade - ratio)};
    ExpectFrameFloats(forest, 752, tail, 5, "fade");
    const float one = 1.0f;
    ExpectFrameFloats(forest, 12, &one, 1, "the float at 12");
    for (uint32_t m = 0; m < 4; ++m)
        for (uint32_t i = 0; i < 16; ++i)
        {
            // Indices 0, 5, 10 and 15 are the diagonal. Four matrices of 64 bytes from 496 end at
            // 752, where the fade values begin.
            const float identity = i % 5 == 0 ? 1.0f : 0.0f;
            ExpectFrameFloats(forest, 496 + 64 * m + 4 * i, &identity, 1, "shadow matrices");
        }
    // Without shadows the shadow part keeps what it held.
    forest.RenderInfo().shadows = false;
    // A rewritten shadow part would now give the ratio 100 / 1000 = 0.1, so finding the old 0.75
    // shows that it was left alone.
    forest.RenderInfo().shadowSplits[0] = 100.0f;
    ASSERT_TRUE(forest.UpdateFrameConstants(v, 640.0f, 360.0f, 13.0f));
    ExpectFrameFloats(forest, 432, splits, 1, "split ratio kept");
    forest.ReleaseGfx();
}

TEST_F(TreeForestRender, SunHeightColoursFollowTheLightsUpComponent)
{
    // The expected c agrees with -4 * up held to 0..1: -0.125 gives 0.5, -0.68 and -1 both end at
    // 1, and 0 and 0.2 at 0. A high sun has a negative up component.
    const struct
    {
        float up, c;
    } cases[] = {{-0.68f, 1.0f}, {0.2f, 0.0f}, {-0.125f, 0.5f}, {-1.0f, 1.0f}, {0.0f, 0.0f}};
    for (const auto& k : cases)
    {
        TreeForestRenderInfo info;
        CForestRI::SunHeightColours(k.up, info);
        const float c = k.c;
        const float fog[3] = {0.98f - 0.44f * c, 0.51f + 0.12f * c, 0.12f + 0.645f * c};
        const float diffuse[3] = {0.9f + 0.8f * c, 0.48f + 1.22f * c, 1.7f * c};
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_FLOAT_EQ(info.fogColour[a], fog[a]) << k.up;
            EXPECT_FLOAT_EQ(info.diffuse[a], diffuse[a]) << k.up;
            EXPECT_FLOAT_EQ(info.ambient[a], 0.1f + 0.26f * c) << k.up;
            EXPECT_FLOAT_EQ(info.transmission[a], 0.4f + 0.6f * c) << k.up;
        }
    }
    // At full height the colours are the start-up values.
    TreeForestRenderInfo start, lit;
    CForestRI::SunHeightColours(-0.68f, lit);
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_NEAR(lit.fogColour[a], start.fogColour[a], 1e-6f);
        EXPECT_NEAR(lit.skyColour[a], start.skyColour[a], 1e-6f);
        EXPECT_NEAR(lit.diffuse[a], start.diffuse[a], 1e-6f);
        EXPECT_NEAR(lit.specular[a], start.specular[a], 1e-6f);
        EXPECT_NEAR(lit.ambient[a], start.ambient[a], 1e-6f);
        EXPECT_NEAR(lit.transmission[a], start.transmission[a], 1e-6f);
    }
}

TEST_F(TreeForestRender, TheFogBlockTakesTheRenderInformation)
{
    CForestRI forest;
    ASSERT_TRUE(forest.UpdateForestInfoConstants());
    float fog[16] = {};
    forest.FogBlock().Read(0, fog, 60);
    EXPECT_EQ(fog[0], 5280.0f);
    EXPECT_EQ(fog[1], 5280.0f - 100.0f);
    EXPECT_EQ(fog[2], 0.0025f);
    EXPECT_EQ(fog[3], 100.0f);
    // Floats 4, 8 and 12 start at bytes 16, 32 and 48. The 0.54 matches the red fog that
    // SunHeightColours gives at c = 1, 0.98 - 0.44.
    EXPECT_EQ(fog[4], 0.54f);
    EXPECT_EQ(fog[8], 0.6f);
    EXPECT_EQ(fog[12], 1.0f);
    forest.ReleaseGfx();
}

// StepsFor takes a set of pass bits and returns how many steps it wrote to the array, so the count
// is asserted before steps[0] is read.
TEST(TreeRendererSteps, PassKindsPickTheirStepsAndPrepareAnswersTheBucketBit)
{
    frSpeedTreeRenderer::Step steps[4];
    ASSERT_EQ(frSpeedTreeRenderer::StepsFor(1 | 8, steps), 1u) << "a shadow pass set draws only the shadow step";
    EXPECT_EQ(steps[0].kitPass, TreeKit::kPassShadow);
    EXPECT_FALSE(steps[0].alphaWrite);
    ASSERT_EQ(frSpeedTreeRenderer::StepsFor(2 | 4, steps), 1u) << "the depth step once";
    EXPECT_EQ(steps[0].kitPass, TreeKit::kPassMain);
    EXPECT_TRUE(steps[0].alphaWrite);
    ASSERT_EQ(frSpeedTreeRenderer::StepsFor(1, steps), 1u);
    EXPECT_EQ(steps[0].kitPass, TreeKit::kPassMain);
    EXPECT_FALSE(steps[0].alphaWrite || steps[0].maximumBlend);
    EXPECT_EQ(frSpeedTreeRenderer::StepsFor(1 | 2, steps), 2u) << "depth, then colour";
    EXPECT_EQ(frSpeedTreeRenderer::StepsFor(32, steps), 0u) << "the highlight mask takes no trees";
    // 35 folds to 35 - 32 = 3, which keeps the shift inside a 32-bit mask.
    EXPECT_EQ(frSpeedTreeRenderer::BucketBit(35), 1u << 3);
    EXPECT_EQ(frSpeedTreeRenderer::BucketBit(0), 1u);
}
