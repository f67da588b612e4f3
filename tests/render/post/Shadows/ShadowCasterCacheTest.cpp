// The kept static-caster depth's rules: which changes to what a cascade's static casters read
// refill its tile and which leave the kept depth serving it.
#include "render/post/Shadows/ShadowCasterCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// What one cascade's draws read in a frame, as the shadow node hands it to the key.
struct CascadeInputs
{
    uint64_t revision = 7;
    fViewConstantInputs constants = {};
    fVector4 position = fVector4(3.0f, 40.0f, -2.0f, 1.0f);
    fVector4 planes[fRenderViewContext::kMaxPlanes];
    uint16_t planeCount = 6;
    fVector4 boxMin = fVector4(-10.0f, -5.0f, -10.0f, 0.0f);
    fVector4 boxMax = fVector4(10.0f, 5.0f, 10.0f, 0.0f);
    uint32_t tile[3] = {128, 0, 128};
    uint32_t atlas[2] = {256, 256};
    int32_t depthBias = -16777;
    float slopeBias = -1.5f;
    uint64_t items = 16;

    CascadeInputs()
    {
        for (int i = 0; i < 4; ++i)
            constants.viewProjection.m[i][i] = 0.1f * float(i + 1);
        constants.position[0] = 12.0f, constants.position[1] = 30.0f, constants.position[2] = -4.0f;
        for (uint32_t i = 0; i < fRenderViewContext::kMaxPlanes; ++i)
            planes[i] = fVector4(float(i), 1.0f, 0.0f, -float(i) * 2.0f);
    }
    ShadowCasterKey Key() const
    {
        frCullVolume volume;
        volume.planes = const_cast<fVector4*>(planes);
        volume.planeCount = planeCount;
        volume.boxMinimum = boxMin;
        volume.boxMaximum = boxMax;
        return ShadowCasterKey::Make(revision, constants, position, volume, tile, atlas, depthBias, slopeBias, items);
    }
};
}  // namespace

// From a cascade whose tile was filled, one change to its inputs: refilled or served by the kept
// depth. Then the same change again: the refill's inputs are the kept ones.
TEST(ShadowCasterCache, ChangesToWhatTheStaticCastersReadDecideTheRefill)
{
    struct Case
    {
        const char* change;
        std::function<void(CascadeInputs&)> apply;
        bool refilled;
    };
    const Case cases[] = {
        {"nothing", [](CascadeInputs&) {}, false},
        {"the static casters' revision", [](CascadeInputs& c) { ++c.revision; }, true},
        {"the world-to-clip matrix by one ulp",
         [](CascadeInputs& c) { c.constants.viewProjection.m[3][0] = std::nextafter(c.constants.viewProjection.m[3][0], 1.0f); }, true},
        {"the camera position the draws read", [](CascadeInputs& c) { c.constants.position[1] += 0.25f; }, true},
        {"the camera set's position", [](CascadeInputs& c) { c.position.f[0] = 3.5f; }, true},
        {"the view's far distance", [](CascadeInputs& c) { c.constants.farDistance = 90.0f; }, true},
        {"the previous frame's view (motion vectors only)", [](CascadeInputs& c) { c.constants.previousView.m[3][2] = 4.0f; }, false},
        {"a culling plane", [](CascadeInputs& c) { c.planes[2].f[3] -= 1.0f; }, true},
        {"the number of culling planes", [](CascadeInputs& c) { c.planeCount = 5; }, true},
        {"a plane past the volume's count", [](CascadeInputs& c) { c.planes[7].f[0] = 99.0f; }, false},
        {"the culling box", [](CascadeInputs& c) { c.boxMax.f[2] = 11.0f; }, true},
        {"the tile's place", [](CascadeInputs& c) { c.tile[0] = 0; }, true},
        {"the tile's size", [](CascadeInputs& c) { c.tile[2] = 64; }, true},
        {"the atlas's size", [](CascadeInputs& c) { c.atlas[1] = 128; }, true},
        {"the depth bias", [](CascadeInputs& c) { c.depthBias = -16776; }, true},
        {"the slope bias", [](CascadeInputs& c) { c.slopeBias = -1.25f; }, true},
        {"the static casters' items in the view (a view not gathered holds none)", [](CascadeInputs& c) { c.items = 0; }, true},
        {"a zero's sign", [](CascadeInputs& c) { c.constants.viewProjection.m[0][1] = -0.0f; }, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.change);
        ShadowCasterCache cache;
        CascadeInputs inputs;
        EXPECT_FALSE(cache.Use(1, inputs.Key())) << "nothing kept yet";
        EXPECT_TRUE(cache.Use(1, inputs.Key()));
        test.apply(inputs);
        EXPECT_EQ(cache.Use(1, inputs.Key()), !test.refilled);
        EXPECT_TRUE(cache.Use(1, inputs.Key())) << "the refill's inputs are kept";
        EXPECT_EQ(cache.Refills(), test.refilled ? 2u : 1u);
    }
}

// Cascades keep their depth apart: one cascade's refill leaves the others served; a remade image
// refills every cascade, and a cascade past the count never counts as kept.
TEST(ShadowCasterCache, CascadesRefillApartAndAllAfterTheImageIsRemade)
{
    ShadowCasterCache cache;
    CascadeInputs inputs[ShadowCasterCache::kCascades];
    for (uint32_t i = 0; i < ShadowCasterCache::kCascades; ++i)
    {
        inputs[i].tile[0] = 64 * i;
        EXPECT_FALSE(cache.Use(i, inputs[i].Key())) << i;
    }
    inputs[2].constants.viewProjection.m[3][1] = 0.5f;
    for (uint32_t i = 0; i < ShadowCasterCache::kCascades; ++i)
        EXPECT_EQ(cache.Use(i, inputs[i].Key()), i != 2) << i;
    EXPECT_FALSE(cache.Use(1, inputs[2].Key())) << "another cascade's inputs";
    cache.Invalidate();
    for (uint32_t i = 0; i < ShadowCasterCache::kCascades; ++i)
        EXPECT_FALSE(cache.Use(i, inputs[i].Key())) << i;
    for (uint32_t i = 0; i < ShadowCasterCache::kCascades; ++i)
        EXPECT_TRUE(cache.Use(i, inputs[i].Key())) << i;
    EXPECT_FALSE(cache.Use(ShadowCasterCache::kCascades, inputs[0].Key()));
    EXPECT_FALSE(cache.Use(ShadowCasterCache::kCascades, inputs[0].Key()));
}
