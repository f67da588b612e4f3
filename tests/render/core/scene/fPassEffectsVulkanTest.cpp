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
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (f3dxEffect* e : {vertexOnly, native})
        ASSERT_TRUE(e->SetRawValue(e->FindParameter("gObjectToClipMatrix", false), identity));

    context->SetRenderTarget(0, target);
    context->SetDepthStencil(depthView);
    const float cleared[4] = {-1, -1, -1, -1};
    context->ClearFloat(0x101, cleared, 1.0f, 0);  // depth stored as 0, the far end
    effects->SetTechnique(0);
    const struct
    {
        f3dxEffect* effect;
        f3dBuffer* vertices;
    } draws[] = {{vertexOnly, middle}, {native, behind}, {native, nearer}};
    for (const auto& d : draws)
    {
        ASSERT_TRUE(d.effect->Apply());
        context->SetVertexBuffer(0, d.vertices, 0, layout);
        context->Draw(6, 1);
    }
    context->SetVertexBuffer(0, nullptr, 0, nullptr);
    context->SetRenderTarget(0, nullptr);
    context->SetDepthStencil(nullptr);

    f3dLockedRect r = target->Lock(0);
    ASSERT_NE(r.data, nullptr);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            float got;
            std::memcpy(&got, static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
            const float want = x < w / 2 ? 0.75f : -1.0f;
            if (std::fabs(got - want) > 1e-5f && wrong++ < 4)
                ADD_FAILURE() << "pixel " << x << "," << y << " holds " << got << ", want " << want;
        }
    target->Unlock();
    EXPECT_EQ(wrong, 0u);
    context->UnbindAll();
    for (f3dObject* o : {static_cast<f3dObject*>(middle), static_cast<f3dObject*>(behind), static_cast<f3dObject*>(nearer),
                         static_cast<f3dObject*>(depthView), static_cast<f3dObject*>(depth), static_cast<f3dObject*>(target),
                         static_cast<f3dObject*>(layout)})
        o->Release();
}
}  // namespace
#endif
