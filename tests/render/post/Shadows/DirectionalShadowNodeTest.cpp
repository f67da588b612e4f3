// The directional shadow node's frame on the recording back end: fit at set-up into the light's
// block, published before execution, emptied at the end of render; the cascades' caster volumes;
// which settings changes remake the cascades.
#include "render/post/Shadows/fRenderDirectionalShadowNode.h"

#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct ShadowNodeFixture
{
    ShadowNodeFixture()
    {
        frCamera& c = cameraSet.cameras[1];
        // Looking along +z from 10 m up, tilted 20 degrees down; the sun falls steeply from +x.
        const float t = 0.349f;
        c.Transform.row[0] = fVector4(1.0f, 0.0f, 0.0f, 0.0f);
        c.Transform.row[1] = fVector4(0.0f, std::cos(t), std::sin(t), 0.0f);
        c.Transform.row[2] = fVector4(0.0f, -std::sin(t), std::cos(t), 0.0f);
        c.Transform.row[3] = fVector4(0.0f, 10.0f, 0.0f, 1.0f);
        c.ZNear = 0.5f;
        c.ZFar = 300.0f;
        c.FOVY = 0.9f;
        c.AspectRatio = 16.0f / 9.0f;
        c.DirtyFlags = frCamera::DirtyAll;
        light.direction[0] = -0.5f, light.direction[1] = -0.85f, light.direction[2] = 0.16f;
        setup.cameraSet = &cameraSet;
        setup.light = &light;
        setup.cascades = &block;
    }
    fRenderRegistry<fRenderViewContext> registry;
    fRenderViewContext cameraSet{&registry};
    fRenderDirectionalLight light;
    fRenderShadowCascades block;
    DirectionalShadowSetup setup;
};

void ShadowFrame(fRenderDirectionalShadowNode& node)
{
    node.OnFrameSetup();
    node.PrepareResources();
}
}  // namespace

TEST(DirectionalShadowNode, EachFrameFitsPublishesAndEmptiesTheLightsBlock)
{
    ShadowNodeFixture f;
    fRenderDirectionalShadowNode node(f.setup);
    ASSERT_EQ(node.CascadeCount(), 4u);
    for (int frame = 0; frame < 2; ++frame)
    {
        ShadowFrame(node);
        node.OnFrameSetup();  // fitted once a frame
        EXPECT_EQ(node.fits.load(), uint64_t(frame + 1));
        const float ends[4] = {5.0f, 20.0f, 80.0f, 300.0f};  // the last clamped to the far plane
        for (uint32_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(f.block.cascades[i].endDistance, ends[i]) << i;
            EXPECT_EQ(node.lastEnds[i].load(), ends[i]);
        }
        EXPECT_EQ(f.block.mapSize[0], 2048.0f);
        EXPECT_EQ(f.block.quality, 3u);
        // No atlas yet: materials see the light unshadowed.
        EXPECT_EQ(f.block.shadowMaps[0], nullptr);
        node.OnEndRender();
        EXPECT_EQ(f.block.cascades[0].endDistance, 0.0f);
        EXPECT_EQ(f.block.mapSize[0], 0.0f);
    }
}

TEST(DirectionalShadowNode, ACascadesCasterVolumeKeepsWhatLiesTowardsTheSunOfItsSliceAndNothingBeside)
{
    ShadowNodeFixture f;
    fRenderDirectionalShadowNode node(f.setup);
    ShadowFrame(node);
    const frCullVolume& volume = node.CullingVolume(1);  // the slice from 5 m to 20 m
    ASSERT_GT(volume.planeCount, 0u);
    EXPECT_EQ(node.lastPlanes[1].load(), volume.planeCount);

    // A point of the ground 12 m ahead, a caster 30 m up the sun's ray from it, one far to the
    // side of the slice and one beyond the slice's end.
    const float ground[3] = {0.0f, 0.0f, 12.0f + 10.0f * 0.36f};
    const float* L = f.light.direction;
    const float up[3] = {ground[0] - 30.0f * L[0], ground[1] - 30.0f * L[1], ground[2] - 30.0f * L[2]};
    const float aside[3] = {ground[0] + 400.0f, ground[1], ground[2]};
    const float beyond[3] = {0.0f, 0.0f, 150.0f};
    EXPECT_GE(volume.TestSphere(ground, 0.5f), 0);
    EXPECT_GE(volume.TestSphere(up, 0.5f), 0);
    EXPECT_EQ(volume.TestSphere(aside, 0.5f), -1);
    EXPECT_EQ(volume.TestSphere(beyond, 0.5f), -1);
}

TEST(DirectionalShadowNode, BiasChangesRemakeTheCascadesAndDistanceChangesTakeEffectAtTheNextFit)
{
    ShadowNodeFixture f;
    fRenderDirectionalShadowNode node(f.setup);
    EXPECT_EQ(node.Settings().snapTexels, 4);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(node.DepthBiasUnits(i), -16777);
        EXPECT_EQ(node.SlopeBias(i), -2.5f);
    }
    DirectionalShadowSettings s;
    s.distances[0] = 7.0f;
    node.ApplySettings(s);
    EXPECT_EQ(node.rebuilds.load(), 0u);
    EXPECT_EQ(node.Settings().snapTexels, 4);  // the node's own step whatever the block says
    ShadowFrame(node);
    EXPECT_EQ(f.block.cascades[0].endDistance, 7.0f);
    node.OnEndRender();

    s.depthBias[2] = 0.002f;
    node.ApplySettings(s);
    EXPECT_EQ(node.rebuilds.load(), 1u);
    EXPECT_EQ(node.DepthBiasUnits(2), -33554);
    s.slopeBias[3] = NAN;  // never equal to itself: always a change
    node.ApplySettings(s);
    node.ApplySettings(s);
    EXPECT_EQ(node.rebuilds.load(), 3u);
    s.quality = 1;
    node.ApplySettings(s);
    EXPECT_EQ(node.CascadeCount(), 2u);
    ShadowFrame(node);
    EXPECT_EQ(f.block.mapSize[0], 2048.0f);
    EXPECT_EQ(f.block.mapSize[1], 1024.0f);
}
