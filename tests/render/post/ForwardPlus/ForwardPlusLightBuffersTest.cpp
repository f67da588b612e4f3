// The forward-plus light buffers and the culling node's sizes on the recording back end: light
// buffers remade at exactly max(16, count) records, tile buffers that only grow, at least one tile
// of each size, and the constants a view too small for the Hi-Z mips gets.
#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dBuffer.h"
#include "render/views/system/ForwardPlusLightBuffers.h"
#include "render/post/ForwardPlus/fRenderLightCullingNode.h"
#include "render/views/frCamera.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

class ForwardPlusLightBuffersTest : public RecordingDeviceFixture
{
};

TEST_F(ForwardPlusLightBuffersTest, LightBuffersFollowTheCountAndTileBuffersOnlyGrow)
{
    ForwardPlusLightBuffers buffers(device);
    // Made for a 128 x 128 view with no lights.
    EXPECT_EQ(buffers.BroadTileCapacity(), 4u);
    EXPECT_EQ(buffers.NarrowTileCapacity(), 64u);
    EXPECT_EQ(buffers.LightCapacity(), 16u);
    EXPECT_EQ(buffers.UploadedCount(), 0u);

    const float p[3] = {1, 2, 3}, colour[3] = {1, 1, 1};
    std::vector<ForwardPlusLightRecord> lights(20, ForwardPlusLightRecord::Point(p, 4.0f, colour));
    std::vector<const ForwardPlusLightRecord*> pointers;
    for (const ForwardPlusLightRecord& l : lights)
        pointers.push_back(&l);
    const uint64_t before = buffers.LightBufferCreations();
    buffers.SetLights(pointers.data(), 20);
    buffers.Update(1280, 720);
    EXPECT_EQ(buffers.LightCapacity(), 20u);
    EXPECT_EQ(buffers.CullBuffer()->ElementCount(), 20u * 8u);
    EXPECT_EQ(buffers.ExtraBuffer()->ElementCount(), 20u * 6u);
    EXPECT_EQ(buffers.UploadedCount(), 20u);
    EXPECT_EQ(buffers.BroadTileCapacity(), 20u * 12u);
    EXPECT_EQ(buffers.NarrowTileCapacity(), 80u * 45u);
    EXPECT_EQ(buffers.NarrowIndexBuffer()->ElementCount(), 80u * 45u * 256u);
    EXPECT_EQ(buffers.BroadIndexBuffer()->ElementCount(), 20u * 12u * 512u);
    buffers.Update(1280, 720);
    EXPECT_EQ(buffers.LightBufferCreations(), before + 1);  // the same count keeps its buffers

    // One light fewer remakes both light buffers at the exact size; a smaller view frees nothing.
    buffers.SetLights(pointers.data(), 19);
    buffers.Update(40, 12);
    EXPECT_EQ(buffers.LightBufferCreations(), before + 2);
    EXPECT_EQ(buffers.CullBuffer()->ElementCount(), 19u * 8u);
    EXPECT_EQ(buffers.ExtraBuffer()->ElementCount(), 19u * 6u);
    EXPECT_EQ(buffers.NarrowTileCapacity(), 80u * 45u);
    buffers.SetLights(pointers.data(), 3);
    buffers.Update(40, 12);
    EXPECT_EQ(buffers.LightCapacity(), 16u);
    EXPECT_EQ(buffers.UploadedCount(), 3u);
}

TEST_F(ForwardPlusLightBuffersTest, SpotRecordsCarryTheirConeAndTheNodeTilesAnyViewSize)
{
    const float p[3] = {0, 0, 0}, d[3] = {0, 0, 1}, colour[3] = {1, 0.5f, 0.25f};
    const ForwardPlusLightRecord spot = ForwardPlusLightRecord::Spot(p, d, 10.0f, 1.2f, colour);
    EXPECT_EQ(spot.type, ForwardPlusLightRecord::kSpot);
    EXPECT_FLOAT_EQ(-spot.angleAdd / spot.angleMul, std::cos(0.6f));
    EXPECT_FLOAT_EQ(spot.invRadiusSquared, 0.01f);
    const ForwardPlusLightRecord point = ForwardPlusLightRecord::Point(p, 2.0f, colour);
    EXPECT_EQ(point.angleMul, 0.0f);
    EXPECT_EQ(point.angleAdd, 1.0f);

    ForwardPlusLightBuffers buffers(device);
    fRenderLightCullingNode node(device, &buffers);
    struct Case
    {
        uint32_t w, h, bx, by, nx, ny;
    };
    for (const Case& c : {Case{1, 1, 1, 1, 1, 1}, Case{40, 12, 1, 1, 3, 1}, Case{1280, 720, 20, 12, 80, 45}, Case{0, 0, 1, 1, 1, 1}})
    {
        node.SetViewSize(c.w, c.h);
        EXPECT_EQ(node.BroadX(), c.bx) << c.w;
        EXPECT_EQ(node.BroadY(), c.by) << c.w;
        EXPECT_EQ(node.NarrowX(), c.nx) << c.w;
        EXPECT_EQ(node.NarrowY(), c.ny) << c.w;
        EXPECT_GE(buffers.NarrowTileCapacity(), c.nx * c.ny);
    }
    // A 40-pixel width maps pixel edges to UV through the 48 pixels of its three tiles.
    node.SetViewSize(40, 12);
    frCamera camera;
    camera.Transform.row[3] = fVector4(1.0f, 2.0f, 3.0f, 1.0f);
    camera.DirtyFlags = frCamera::DirtyAll;
    const ForwardPlusCullConstants small = node.MakeConstants(camera, 5);
    EXPECT_EQ(small.pixelDimensions[0], 48.0f);
    EXPECT_EQ(small.pixelDimensions[1], 16.0f);
    EXPECT_EQ(small.flags, fRenderLightCullingNode::kConeSpheres | fRenderLightCullingNode::kNarrowDepthRange);
    EXPECT_EQ(node.MakeConstants(camera, 3).flags, fRenderLightCullingNode::kConeSpheres);
    EXPECT_EQ(node.MakeConstants(camera, 9).flags, 7u);
    EXPECT_EQ(small.cameraPosition[2], 3.0f);
    // (0.5, 0.5) on the screen is the ray straight ahead: along the camera's forward axis.
    float ray[3];
    for (int c = 0; c < 3; ++c)
        ray[c] = 0.5f * small.uvToLighting[0][c] + 0.5f * small.uvToLighting[1][c] + small.uvToLighting[3][c];
    EXPECT_NEAR(ray[0] / ray[2], 0.0f, 1e-5f);
    EXPECT_NEAR(ray[1] / ray[2], 0.0f, 1e-5f);
    EXPECT_GT(ray[2], 0.0f);
}

// The lists' shader globals: the four buffer globals follow their buffers' remakes (the tile and
// index ones always the narrow lists), and the node's values follow the view's narrow grid.
TEST_F(ForwardPlusLightBuffersTest, TheListGlobalsFollowTheBuffersAndTheViewGrid)
{
    ForwardPlusLightBuffers buffers(device);
    fRenderLightCullingNode node(device, &buffers);
    fShaderParameterBinder* binders[fRenderLightCullingNode::kViewBinders];
    const char* names[] = {"g_forwardPlusLightCullingData", "g_forwardPlusLightExtraData", "g_forwardPlusTileData",
                           "g_forwardPlusLightIndexData", "g_forwardPlusPointLightEnable", "g_forwardPlusTileDimensionX",
                           "g_forwardPlusScreenToTileScalers"};
    auto bufferOf = [&](uint32_t i) { return static_cast<fBufferParameterBinder*>(binders[i])->Buffer(); };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        node.ViewBinders(binders);
        for (uint32_t i = 0; i < fRenderLightCullingNode::kViewBinders; ++i)
        {
            ASSERT_NE(binders[i], nullptr) << i;
            EXPECT_STREQ(static_cast<fParameterBinderBase*>(binders[i])->Name(), names[i]);
        }
        EXPECT_EQ(bufferOf(0), buffers.CullBuffer());
        EXPECT_EQ(bufferOf(1), buffers.ExtraBuffer());
        EXPECT_EQ(bufferOf(2), buffers.NarrowTileBuffer());
        EXPECT_EQ(bufferOf(3), buffers.NarrowIndexBuffer());
        EXPECT_EQ(static_cast<fBoolParameterBinder*>(binders[4])->value, 1u);
        EXPECT_EQ(static_cast<fIntParameterBinder*>(binders[5])->value, int32_t(node.NarrowX()));
        const fBinderFloat2 s = static_cast<fFloat2ParameterBinder*>(binders[6])->value;
        EXPECT_FLOAT_EQ(s.x, 1.0f / 16.0f);
        EXPECT_FLOAT_EQ(s.y, 1.0f / 16.0f);
    };
    check("made");
    fShaderParameterBinder* first[fRenderLightCullingNode::kViewBinders];
    node.ViewBinders(first);

    const float p[3] = {1, 2, 3}, colour[3] = {1, 1, 1};
    std::vector<ForwardPlusLightRecord> lights(20, ForwardPlusLightRecord::Point(p, 4.0f, colour));
    std::vector<const ForwardPlusLightRecord*> pointers;
    for (const ForwardPlusLightRecord& l : lights)
        pointers.push_back(&l);
    buffers.SetLights(pointers.data(), 20);
    node.SetViewSize(1280, 720);
    node.PrepareResources();
    check("1280 x 720, 20 lights");
    EXPECT_EQ(static_cast<fIntParameterBinder*>(binders[5])->value, 80);
    node.SetViewSize(40, 12);
    check("40 x 12");
    EXPECT_EQ(static_cast<fIntParameterBinder*>(binders[5])->value, 3);
    // The views listing the globals keep valid binders: a remake re-points them, never replaces them.
    for (uint32_t i = 0; i < fRenderLightCullingNode::kViewBinders; ++i)
        EXPECT_EQ(binders[i], first[i]) << i;
}
