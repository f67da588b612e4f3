// The global effect file's depth-write programs on the Vulkan driver (lavapipe in CI), with the
// validation layers watching.
#include "tests/render/device/VulkanDeviceFixture.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_GLOBAL_EFFECTS)
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr uint8_t kPassR32f = 16, kPassDepth32f = 86;

class PassEffectsVulkan : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
        if (!device)
            return;
        effects = new f3dxEffectPool(device);
        std::ifstream in(KESTRO_TEST_GLOBAL_EFFECTS, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fMemoryStream stream(file.data(), file.size());
        ASSERT_TRUE(effects->Load(stream, loaded, false));
    }
    void TearDown() override
    {
        for (f3dxEffect* e : loaded)
            e->Release();
        if (effects)
            effects->Release();
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    f3dxEffect* Named(const char* name)
    {
        for (f3dxEffect* e : loaded)
            if (std::strcmp(e->Definition()->Name(), name) == 0)
                return e;
        return nullptr;
    }
    // A draw constant written as the render context writes it: through the global effect, whose
    // pool parameter every pass program reads.
    bool SetDrawConstant(const char* name, const void* value)
    {
        f3dxEffect* global = Named("GlobalInclude");
        return global && global->SetRawValue(global->FindParameter(name, true), value);
    }
    // Pixels of the R32F target that differ from want(x, y), the first few reported.
    template <typename Want>
    uint32_t CountWrong(f3dView* target, uint32_t w, uint32_t h, Want want)
    {
        f3dLockedRect r = target->Lock(0);
        if (!r.data)
            return w * h;
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                float got;
                std::memcpy(&got, static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
                if (std::fabs(got - want(x, y)) > 1e-5f && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " holds " << got << ", want " << want(x, y);
            }
        target->Unlock();
        return wrong;
    }
    // Clears the colour target to -1 and the depth target to the far end (stored 0), then draws
    // each quad with its effect.
    void DrawQuads(f3dView* target, f3dView* depth, f3dInputLayout* layout,
                   std::initializer_list<std::pair<f3dxEffect*, f3dBuffer*>> draws)
    {
        f3dContext* context = device->ImmediateContext();
        context->SetRenderTarget(0, target);
        context->SetDepthStencil(depth);
        const float cleared[4] = {-1, -1, -1, -1};
        context->ClearFloat(0x101, cleared, 1.0f, 0);
        effects->SetTechnique(0);
        for (const auto& [effect, vertices] : draws)
        {
            ASSERT_TRUE(effect->Apply());
            context->SetVertexBuffer(0, vertices, 0, layout);
            context->Draw(6, 1);
        }
        context->SetVertexBuffer(0, nullptr, 0, nullptr);
        context->SetRenderTarget(0, nullptr);
        context->SetDepthStencil(nullptr);
    }
    f3dxEffectPool* effects = nullptr;
    fArray<f3dxEffect*> loaded;
};

// A quad at the middle depth drawn by the vertex-only program leaves the colour alone but fills
// the depth target; a quad behind it drawn by the native program is hidden; a nearer one over the
// left half writes its stored depth.
TEST_F(PassEffectsVulkan, TheDepthProgramsWriteAndTestTheReversedDepth)
{
    f3dxEffect* vertexOnly = Named("DepthWriteVertexOnly");
    f3dxEffect* native = Named("DWN");
    ASSERT_TRUE(vertexOnly && native);
    const uint32_t w = 16, h = 8;
    f3dContext* context = device->ImmediateContext();
    f3dVertexElementDesc elements[1] = {{6, "POSITION", 0}};
    f3dInputLayout* layout = device->GetInputLayout(elements, 1, 1);
    f3dView* target = device->CreateRenderTarget(kPassR32f, w, h, 0x6);
    f3dTexture* depth = device->CreateTexture2D(kPassDepth32f, w, h, 1, kf3dTexture_DepthStencil, 0, 1, nullptr);
    ASSERT_TRUE(layout && target && depth);
    f3dView* depthView = depth->GetRenderTargetView(0, 0);
    ASSERT_NE(depthView, nullptr);
    // The device stores one minus the clip depth.
    auto quad = [&](float left, float right, float z) {
        const float corners[4][3] = {{left, 1, z}, {right, 1, z}, {right, -1, z}, {left, -1, z}};
        return device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 12, corners);
    };
    f3dBuffer* middle = quad(-1, 1, 0.5f);
    f3dBuffer* behind = quad(-1, 1, 0.7f);
    f3dBuffer* nearer = quad(-1, 0, 0.25f);
    ASSERT_TRUE(middle && behind && nearer);
    // The transform is written once, through the global effect, as the render context writes it.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(SetDrawConstant("gObjectToClipMatrix", identity));

    DrawQuads(target, depthView, layout, {{vertexOnly, middle}, {native, behind}, {native, nearer}});
    const uint32_t wrong = CountWrong(target, w, h, [&](uint32_t x, uint32_t) { return x < w / 2 ? 0.75f : -1.0f; });
    EXPECT_EQ(wrong, 0u);
    context->UnbindAll();
    for (f3dObject* o : {static_cast<f3dObject*>(middle), static_cast<f3dObject*>(behind), static_cast<f3dObject*>(nearer),
                         static_cast<f3dObject*>(depthView), static_cast<f3dObject*>(depth), static_cast<f3dObject*>(target),
                         static_cast<f3dObject*>(layout)})
        o->Release();
}

// The dithered shadow program keeps a fading object's pixels where the 4 x 4 ordered pattern's
// threshold lies below the fade, and every pixel when fading is off.
TEST_F(PassEffectsVulkan, TheDitheredShadowProgramKeepsThePatternsShareOfPixels)
{
    f3dxEffect* dither = Named("SWD");
    ASSERT_NE(dither, nullptr);
    const uint32_t w = 8, h = 8;
    f3dContext* context = device->ImmediateContext();
    f3dVertexElementDesc elements[1] = {{6, "POSITION", 0}};
    f3dInputLayout* layout = device->GetInputLayout(elements, 1, 1);
    f3dView* target = device->CreateRenderTarget(kPassR32f, w, h, 0x6);
    f3dTexture* depth = device->CreateTexture2D(kPassDepth32f, w, h, 1, kf3dTexture_DepthStencil, 0, 1, nullptr);
    const float corners[4][3] = {{-1, 1, 0.25f}, {1, 1, 0.25f}, {1, -1, 0.25f}, {-1, -1, 0.25f}};
    f3dBuffer* vertices = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 12, corners);
    ASSERT_TRUE(layout && target && depth && vertices);
    f3dView* depthView = depth->GetRenderTargetView(0, 0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(SetDrawConstant("gObjectToClipMatrix", identity));
    static const int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    const struct
    {
        int32_t enabled;
        float fade;
        int keepBelow;  // pattern values kept
    } cases[] = {{0, 0.5f, 16}, {1, 0.5f, 8}, {1, 0.0f, 0}, {1, 0.25f, 4}, {1, 1.0f, 16}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "enabled " << k.enabled << " fade " << k.fade);
        ASSERT_TRUE(SetDrawConstant("gLODFadeEnabled", &k.enabled));
        ASSERT_TRUE(SetDrawConstant("gLODFade", &k.fade));
        DrawQuads(target, depthView, layout, {{dither, vertices}});
        const uint32_t wrong = CountWrong(target, w, h, [&](uint32_t x, uint32_t y) {
            return kBayer[(y & 3) * 4 + (x & 3)] < k.keepBelow ? 0.75f : -1.0f;
        });
        EXPECT_EQ(wrong, 0u);
    }
    context->UnbindAll();
    for (f3dObject* o : {static_cast<f3dObject*>(vertices), static_cast<f3dObject*>(depthView), static_cast<f3dObject*>(depth),
                         static_cast<f3dObject*>(target), static_cast<f3dObject*>(layout)})
        o->Release();
}
}  // namespace
#endif
