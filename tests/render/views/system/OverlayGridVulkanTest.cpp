// The editor overlay's thick-line stage on the Vulkan driver (lavapipe in CI), with the validation
// layers watching: a 3 x 2 placement grid's lines, as the overlay node builds them, drawn from
// above through the node's transform rows into a small float target. The cell lines take the line
// colour, the outline the edge colour, and the cells between them keep the clear. The node makes
// and fills its own buffers; an emptied node draws nothing.
#include "tests/render/models/ModelVulkanFixture.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_GRID_LINE_VS) && defined(KESTRO_TEST_GRID_COLOUR_PS)
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/views/system/fRenderGrid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace f3dxFormat;
constexpr uint8_t kGridTestR32f = 16;
constexpr uint32_t kGridLineVertexKey = 0x47524C56, kGridColourPixelKey = 0x47524350;
// Instance bank: the constants block of fRenderGrid.glsl (std140, 192 bytes), the transforms'
// buffer view, the technique's switch.
constexpr uint16_t kGridViewProj = 0, kGridCamera = 144, kGridBlockBytes = 192, kGridTransforms = 192, kGridDrawOn = 200;
constexpr float kGridScale = 1.0f / 1.6f;  // world x and z to clip x and y

std::vector<uint8_t> GridTestBytes(const float* values, size_t count)
{
    std::vector<uint8_t> out(count * 4);
    std::memcpy(out.data(), values, out.size());
    return out;
}

// The line pass's effect: the view from above (clip = (x, z) scaled, depth 0.5) and the camera
// high over the grid in the vertex stage's constants, the transforms in vertex buffer slot 1.
EffectWriter::Effect GridLineTestEffect()
{
    using namespace EffectWriter;
    Effect e = ModelVulkanEffect("fRenderGrid", "Shaders\\fRenderGrid.fx", 0xD0, kGridLineVertexKey, kGridColourPixelKey,
                                 kGridDrawOn);
    const float viewProj[16] = {kGridScale, 0, 0, 0, 0, 0, 0, 0, 0, kGridScale, 0, 0, 0, 0, 0.5f, 1};
    const float camera[3] = {0, 10, 0};
    const uint16_t block = Location(kBankInstance, 0), transforms = Location(kBankInstance, kGridTransforms);
    e.parameters.insert(e.parameters.end(),
                        {{"g_viewProjTransform", Location(kBankInstance, kGridViewProj), 1, 64,
                          uint16_t(FlagsOf(kTypeMatrix, 4, 4) | kFlagUsed), GridTestBytes(viewProj, 16)},
                         {"g_cameraPosition", Location(kBankInstance, kGridCamera), 1, 12,
                          uint16_t(FlagsOf(kTypeVector, 1, 3) | kFlagUsed), GridTestBytes(camera, 3)},
                         {"g_transforms", transforms, 1, 8, uint16_t(FlagsOf(kTypeBufferView, 1, 1) | kFlagUsed), {}}});
    e.resourceSlots = {{transforms, kKindBufferView}};
    Stage& vertex = e.techniques[0].variants[0].vertex;
    vertex.constants = {FillOp(kFillCopy, kGridBlockBytes, block), FillOp(kFillEnd, 0, kNoLocation)};
    vertex.constantBytes = kGridBlockBytes;
    vertex.buffers = {{"g_transforms", transforms, 1}};
    return e;
}

class OverlayGridVulkan : public AtlasVulkanFixture
{
};
} // namespace

TEST_F(OverlayGridVulkan, GridLinesTakeTheirColoursAndTheCellsKeepTheClear)
{
    f3dxEffect* effect = LoadModelVulkanEffect(effects, KESTRO_TEST_GRID_LINE_VS, kGridLineVertexKey, 0x2,
                                               KESTRO_TEST_GRID_COLOUR_PS, kGridColourPixelKey, GridLineTestEffect());
    ASSERT_NE(effect, nullptr);
    // Three cells along x and two along z of 1 x 1, flat, at the origin: x -1.5 .. 1.5, z -1 .. 1.
    fRenderGrid node;
    node.SetDevice(device);
    const float cell[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    node.CreateGrid(7, OverlayTransform{}, cell, 0.0f, 2, 3, 0);
    node.OnBeginRender();
    node.Execute(nullptr);
    ASSERT_EQ(node.Lines().size(), 2u + 1u + 4u) << "two cell lines along z, one along x, the outline";

    // In the order of OverlayLineVertex's fields.
    const f3dVertexElementDesc elements[6] = {{1, "position", 0}, {6, "normal", 0},     {16, "direction", 0},
                                              {1, "colour", 0},   {16, "thickness", 0}, {17, "transformid", 0}};
    f3dInputLayout* layout = device->GetInputLayout(elements, 6, 1);
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->totalSize, sizeof(OverlayLineVertex));
    ASSERT_TRUE(node.HasBuffers(fRenderGrid::kLines) && node.HasBuffers(fRenderGrid::kPlanes) &&
                node.HasBuffers(fRenderGrid::kPoints));
    ASSERT_NE(node.TransformBuffer(), nullptr);
    void* transformObject = node.TransformBuffer();
    ASSERT_TRUE(effect->SetResources(effect->FindParameter("g_transforms", false), &transformObject, 1));

    const uint32_t side = 320;  // 100 pixels a world unit: a cell line (0.02 wide) is two pixels
    f3dContext* context = device->ImmediateContext();
    f3dView* target = device->CreateRenderTarget(kGridTestR32f, side, side, 0x6);
    ASSERT_NE(target, nullptr);
    context->SetRenderTarget(0, target);
    const float cleared[4] = {0.25f, 0, 0, 0};
    context->ClearFloat(0x1, cleared, 0.0f, 0);
    ASSERT_TRUE(effect->Apply());
    EXPECT_TRUE(node.DrawKind(context, fRenderGrid::kLines, layout));
    context->SetRenderTarget(0, nullptr);

    f3dLockedRect r = target->Lock(0);
    ASSERT_NE(r.data, nullptr);
    // The pixel holding world (x, z): clip = world / 1.6, row 0 holding clip y = 1.
    auto pixel = [&](float x, float z) {
        const auto at = [&](float w) { return uint32_t((w * kGridScale + 1.0f) * 0.5f * float(side)); };
        float red;
        std::memcpy(&red, static_cast<const uint8_t*>(r.data) + at(-z) * r.rowPitch + at(x) * 4, 4);
        return red;
    };
    float line[4], edge[4];
    node.ParameterValue(fRenderGrid::kLineColour, line);
    node.ParameterValue(fRenderGrid::kEdgeColour, edge);
    const struct
    {
        float x, z, red;
        const char* what;
    } cases[] = {
        {-0.5f, 0.5f, line[0], "cell line x = -0.5"}, {0.5f, -0.5f, line[0], "cell line x = 0.5"},
        {-1.0f, 0.0f, line[0], "cell line z = 0"},    {1.5f, 0.3f, edge[0], "outline x = 1.5"},
        {0.2f, -1.0f, edge[0], "outline z = -1"},     {-1.0f, 0.5f, cleared[0], "cell (0, 1)"},
        {0.0f, -0.5f, cleared[0], "cell (1, 0)"},     {1.0f, 0.5f, cleared[0], "cell (2, 1)"},
        {1.58f, 0.0f, cleared[0], "past the outline"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(pixel(c.x, c.z), c.red, 1e-4f) << c.what;
    target->Unlock();

    // Removed: the buffers stay made, but the node draws nothing until an object returns.
    node.RemoveObject(7);
    node.OnBeginRender();
    node.Execute(nullptr);
    EXPECT_FALSE(node.DrawKind(context, fRenderGrid::kLines, layout));
    target->Release();
    context->UnbindAll();
    layout->Release();
    effect->Release();
}
#endif
