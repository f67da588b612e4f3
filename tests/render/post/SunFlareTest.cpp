// The sun flare's visibility step and constant blocks, without a device: where the sun lands on
// the screen, the two quads and their clamping, the facing factor and when the flare is hidden.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/post/SunFlare/fRenderSunFlareNode.h"
#include "tests/render/post/SunFlareTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct SunFlareSetup
{
    explicit SunFlareSetup(bool withRoot = true) : root(withRoot ? new fRenderAtmosphericsNode(0) : nullptr)
    {
        SunFlareTestCamera(camera, 64.0f / 36.0f);
        node = std::make_unique<fRenderSunFlareNode>(nullptr, nullptr, &camera, &lights, root.get());
        node->width = 64;
        node->height = 36;
    }
    void Set(uint32_t slot, float value) { node->FindParameter(slot)->CopyFrom(fRenderParameterFloat("x", value, -1, 20, true)); }
    frCamera camera;
    TestDirectionalLights lights;
    std::unique_ptr<fRenderAtmosphericsNode> root;
    std::unique_ptr<fRenderSunFlareNode> node;
};

// The parameters are found by their names' symbols.
class SunFlare : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};
}  // namespace

// Facing the sun squarely, the defaults give facing 1 and a flare quad of half size
// (0.45, 0.45 x aspect) clip units around the centre; the sun quad's half size is SunSize / 2.
TEST_F(SunFlare, LookingAtTheSunCentresBothQuads)
{
    SunFlareSetup s;
    s.lights.Add(0.0f, 0.0f, -1.0f, 2.0f, 3.0f, 4.0f);
    const SunFlareView v = s.node->Visibility(64, 36);
    ASSERT_TRUE(v.visible);
    EXPECT_FLOAT_EQ(v.facing, 1.0f);
    EXPECT_FLOAT_EQ(v.horizon, 0.2f);
    EXPECT_FLOAT_EQ(v.sunColour[1], 3.0f);
    EXPECT_NEAR(v.screen[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v.screen[1], 0.0f, 1e-6f);
    const float aspect = 64.0f / 36.0f;
    EXPECT_NEAR(v.flare.minimum[0], 0.5f - 0.225f, 1e-6f);
    EXPECT_NEAR(v.flare.maximum[0], 0.5f + 0.225f, 1e-6f);
    EXPECT_NEAR(v.flare.minimum[1], 0.5f - 0.225f * aspect, 1e-6f);
    EXPECT_NEAR(v.flare.size[1], 0.45f * aspect, 1e-6f);
    EXPECT_NEAR(v.sun.size[0], 0.0275f, 1e-6f);
    // The table row for the camera's height, as the sky's composite addresses it.
    float table[2];
    AtmosphericsTableData(s.root->Parameters(), table);
    EXPECT_FLOAT_EQ(v.lutHeight, table[0] * table[1]);

    uint8_t bytes[fRenderSunFlareNode::kConstantBytes];
    s.node->BuildConstants(v, v.flare, bytes);
    float f[24];
    uint32_t u[24];
    std::memcpy(f, bytes, sizeof f);
    std::memcpy(u, bytes, sizeof u);
    EXPECT_FLOAT_EQ(f[0], 0.0f) << "an on-screen quad starts at its own origin";
    EXPECT_NEAR(f[2], 1.0f / (0.45f * 64.0f), 1e-6f);
    EXPECT_EQ(u[4], uint32_t(0.275f * 64.0f));
    EXPECT_EQ(u[6], uint32_t(0.725f * 64.0f));
    EXPECT_FLOAT_EQ(f[10], 1.0f);   // facing
    EXPECT_FLOAT_EQ(f[11], 2.0f);   // Strength
    EXPECT_FLOAT_EQ(f[13], 3.0f);   // the sun's green
    EXPECT_FLOAT_EQ(f[18], -1.0f);  // the sun's z
    EXPECT_FLOAT_EQ(f[19], 2.0f);   // CoveragePower
    EXPECT_FLOAT_EQ(f[20], 0.8f);   // 1 - horizon
    EXPECT_FLOAT_EQ(f[21], v.lutHeight);
    EXPECT_EQ(u[23], 0u);
}

// The sun off centre: a quad across the left edge is clamped to the screen, and its texture
// origin moves in by what was cut off.
TEST_F(SunFlare, AQuadAcrossTheEdgeIsClampedToTheScreen)
{
    SunFlareSetup s;
    // 58 degrees to the left of the view axis: within the default threshold, the sun quad
    // across x = -1.
    const float a = 58.0f * 3.14159265f / 180.0f;
    s.lights.Add(std::sin(a), 0.0f, -std::cos(a));
    s.Set(fRenderSunFlareNode::kSunSize, 0.5f);
    const SunFlareView v = s.node->Visibility(64, 36);
    ASSERT_TRUE(v.visible);
    const float aspect = 64.0f / 36.0f;
    EXPECT_NEAR(v.screen[0], -std::tan(a) / aspect, 1e-5f);
    EXPECT_LT(v.sun.minimum[0], 0.0f);
    EXPECT_GT(v.sun.maximum[0], 0.0f);
    EXPECT_FLOAT_EQ(v.sun.clampedMinimum[0], 0.0f);
    EXPECT_FLOAT_EQ(v.sun.clampedSize[0], v.sun.maximum[0]);
    uint8_t bytes[fRenderSunFlareNode::kConstantBytes];
    s.node->BuildConstants(v, v.sun, bytes);
    float texMin;
    std::memcpy(&texMin, bytes, 4);
    EXPECT_NEAR(texMin, -v.sun.minimum[0] / v.sun.size[0], 1e-6f);
    uint32_t groups[2];
    s.node->PassGroups(v.sun, groups);
    EXPECT_EQ(groups[0], (uint32_t(std::ceil(v.sun.clampedSize[0] * 64.0f)) + 7) / 8);
}

// No light, the sun behind the view, facing exactly at the threshold (a quad of no size) and a
// threshold below 0 with the sun behind the camera all hide the flare.
TEST_F(SunFlare, TheFlareHidesWithoutALightOrASunInView)
{
    {
        SunFlareSetup s;
        EXPECT_FALSE(s.node->Visibility(64, 36).visible);
    }
    {
        SunFlareSetup s;
        s.lights.Add(0.0f, 0.0f, 1.0f);
        const SunFlareView v = s.node->Visibility(64, 36);
        EXPECT_FALSE(v.visible);
        EXPECT_LT(v.facing, 0.0f);
    }
    {
        SunFlareSetup s;
        s.Set(fRenderSunFlareNode::kDotThreshold, 0.0f);
        s.lights.Add(-1.0f, 0.0f, 0.0f);  // at right angles to the view
        const SunFlareView v = s.node->Visibility(64, 36);
        EXPECT_FLOAT_EQ(v.facing, 0.0f);
        EXPECT_FALSE(v.visible);
    }
    {
        SunFlareSetup s;
        s.Set(fRenderSunFlareNode::kDotThreshold, -1.0f);
        s.lights.Add(0.1f, 0.0f, 1.0f);  // almost straight behind
        const SunFlareView v = s.node->Visibility(64, 36);
        EXPECT_FALSE(v.visible) << "a sun behind the camera would mirror through the centre";
    }
}
