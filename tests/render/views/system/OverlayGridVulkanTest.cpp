// The editor overlay's effect "fRenderGrid" on the Vulkan driver (lavapipe in CI), with the
// validation layers watching: two 3 x 2 placement grids drawn from above by the node's six passes
// into a small float target over a depth-stencil target cleared to mid depth. The grid in front
// of the scene takes its fill, cell-line and outline colours blended over the clear; the grid
// behind it is drawn only by the occluded pass, tinted by how far it lies behind the view's
// linear depth, and only where stencil bit 0 is set. An emptied node draws nothing.
#include "tests/render/models/ModelVulkanFixture.h"

#if KESTRO_HAVE_VULKAN
#include "render/core/fRenderParameterValues.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/fRenderGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr uint8_t kGridTestRgba32f = 1, kGridTestR32f = 16, kGridTestDepthStencil = 87;
constexpr uint32_t kGridTestSide = 384;
constexpr float kGridTestScale = 1.0f / 3.4f;  // world x and z to clip x and y

// Source over destination by the source alpha, the alpha by it too.
void GridBlend(const float src[4], float dst[4])
{
    const float a = src[3];
    for (int k = 0; k < 3; ++k)
        dst[k] = src[k] * a + dst[k] * (1.0f - a);
    dst[3] = a * a + dst[3] * (1.0f - a);
}

class OverlayGridVulkan : public AtlasVulkanFixture
{
};
} // namespace

TEST_F(OverlayGridVulkan, TheGridInFrontTakesItsColoursAndTheHiddenOneTheDepthTintWhereTheStencilAllows)
{
    fRenderGrid node;
    node.SetDevice(device, effects);
    ASSERT_TRUE(node.HasEffect());
    const fRenderParameterVec4 tint = {0.5f, 0.25f, 1.0f, 1.0f};
    dynamic_cast<fRenderParameterVector4*>(node.FindParameter(uint32_t(fRenderGrid::kOcclusionTint)))->SetValue(tint);
    dynamic_cast<fRenderParameterFloat*>(node.FindParameter(uint32_t(fRenderGrid::kOcclusionFalloff)))->SetValue(0.1f);
    // Three cells along x and two along z of 1 x 1: A raised to y = 1 at x = -1.7, B at y = -1 at
    // x = 1.7.
    const float cell[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    OverlayTransform a, b;
    a.position[0] = -1.7f, a.position[1] = 1.0f;
    b.position[0] = 1.7f, b.position[1] = -1.0f;
    node.CreateGrid(1, a, cell, 0.0f, 2, 3, 0);
    node.CreateGrid(2, b, cell, 0.0f, 2, 3, 0);
    node.OnBeginRender();
    node.Execute(nullptr);

    // From above: clip = (x, z) scaled, clip depth 0.6 - 0.2 y (callers' depth: 0 near, 1 far; the
    // device stores it reversed); the view depth 5 - y; the camera high over the origin. The
    // scene's depth is 0.5 and its linear depth 2 everywhere.
    fRenderGrid::Frame frame = {};
    const float viewProjection[16] = {kGridTestScale, 0, 0, 0, 0, 0, -0.2f, 0, 0, kGridTestScale, 0, 0, 0, 0, 0.6f, 1};
    const float view[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 5, 1};
    std::memcpy(frame.viewProjection, viewProjection, sizeof viewProjection);
    std::memcpy(frame.view, view, sizeof view);
    frame.cameraPosition[1] = 10.0f;
    frame.cameraForward[1] = -1.0f;
    frame.texelSize[0] = frame.texelSize[1] = 1.0f / float(kGridTestSide);
    const std::vector<float> linear(size_t(kGridTestSide) * kGridTestSide, 2.0f);
    const f3dTextureInitData init = {linear.data(), kGridTestSide * 4, kGridTestSide * kGridTestSide * 4};
    f3dTexture* linearDepth =
        device->CreateTexture2D(kGridTestR32f, kGridTestSide, kGridTestSide, 1, kf3dTexture_ShaderResource, 0, 1, &init);
    f3dTexture* depth = device->CreateTexture2D(kGridTestDepthStencil, kGridTestSide, kGridTestSide, 1, kf3dTexture_DepthStencil, 0,
                                                1, nullptr);
    f3dView* target = device->CreateRenderTarget(kGridTestRgba32f, kGridTestSide, kGridTestSide, 0x6);
    ASSERT_TRUE(linearDepth && depth && target);
    f3dView* depthView = depth->GetRenderTargetView(0, 0);
    ASSERT_NE(depthView, nullptr);
    frame.linearDepth = linearDepth;

    float fill[4], line[4], edge[4];
    node.ParameterValue(fRenderGrid::kFillColour, fill);
    node.ParameterValue(fRenderGrid::kLineColour, line);
    node.ParameterValue(fRenderGrid::kEdgeColour, edge);
    const float clear[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    // B's hidden fill: view depth 5 - (-1) = 6 (pulled a little towards the camera), 4 behind the
    // scene, so o = 0.4 of the tint.
    const float o = (6.0f - 0.011f - 2.0f) * 0.1f;
    float tinted[4];
    const float tintRgba[4] = {tint.x, tint.y, tint.z, tint.w};
    for (int k = 0; k < 4; ++k)
        tinted[k] = fill[k] * (1.0f + o * (tintRgba[k] - 1.0f));
    auto over = [&clear](std::initializer_list<const float*> layers) {
        std::vector<float> c(clear, clear + 4);
        for (const float* l : layers)
            GridBlend(l, c.data());
        return c;
    };

    f3dContext* context = device->ImmediateContext();
    for (const uint8_t stencil : {uint8_t(1), uint8_t(0)})
    {
        SCOPED_TRACE(testing::Message() << "stencil " << int(stencil));
        context->SetRenderTarget(0, target);
        context->SetDepthStencil(depthView);
        context->ClearFloat(0x301, clear, 0.5f, stencil);
        EXPECT_EQ(node.Draw(context, frame), 6u) << "two passes of each kind";
        context->SetRenderTarget(0, nullptr);
        context->SetDepthStencil(nullptr);

        f3dLockedRect r = target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        auto pixel = [&](float x, float z) {
            const auto at = [](float w) { return uint32_t((w * kGridTestScale + 1.0f) * 0.5f * float(kGridTestSide)); };
            std::vector<float> c(4);
            std::memcpy(c.data(), static_cast<const uint8_t*>(r.data) + at(-z) * r.rowPitch + at(x) * 16, 16);
            return c;
        };
        const struct
        {
            float x, z;
            std::vector<float> expected;
            const char* what;
        } cases[] = {
            {-2.7f, 0.5f, over({fill}), "A's cell (0, 1)"},
            {-1.7f, -0.5f, over({fill}), "A's cell (1, 0)"},
            {-2.7f, 0.0f, over({fill, line}), "A's cell line z = 0"},
            {-2.2f, 0.5f, over({fill, line}), "A's cell line x = -0.5"},
            {-3.2f, 0.3f, over({fill, edge}), "A's outline x = -1.5"},
            {0.7f, 0.5f, stencil ? over({tinted}) : over({}), "B's hidden cell (0, 1)"},
            {0.0f, 0.5f, over({}), "between the grids"},
        };
        for (const auto& c : cases)
        {
            const std::vector<float> got = pixel(c.x, c.z);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], c.expected[k], 2e-3f) << c.what << " channel " << k;
        }
        target->Unlock();
    }

    // Emptied: nothing is drawn until an object returns.
    node.RemoveObject(1);
    node.RemoveObject(2);
    node.OnBeginRender();
    node.Execute(nullptr);
    EXPECT_EQ(node.Draw(context, frame), 0u);
    context->UnbindAll();
    depthView->Release();
    target->Release();
    depth->Release();
    linearDepth->Release();
}
#endif
