/*
 * Renders a multisampled view through a scene pipeline on a Vulkan device and reads the resolved
 * pixels back. Textures are wrapped as render textures, the wrappers go to target binders, and the
 * view keeps pointers to those binders. The clear record supplies the expected colour, so a
 * matching read-back shows that both the clear and the resolve ran. The view, binders and scene
 * live in an inner block so that they are destroyed before the effect pool and the global symbol
 * table are released.
 */
#include "tests/render/device/VulkanDeviceFixture.h"

#if KESTRO_HAVE_VULKAN
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "tests/render/core/scene/SceneTestSupport.h"

namespace
{
constexpr uint8_t kViewTexelFormat = 35;  // four bytes a texel

using RenderViewVulkan = VulkanDeviceFixture;

// A small 4-sample main-pass view, driven by the pipeline for a few frames, clears its targets and
// resolves into its binder's texture, with the validation layers watching.
TEST_F(RenderViewVulkan, AFourSampleViewResolvesIntoItsBindersTexture)
{
    SymbolTable::CreateGlobal();
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    {
        fRenderSettings s = SceneTestSettings(device, pool);
        ScenePipeline scene(s);
        fRenderViewContext context(scene.pipeline.GetContextRegistry());
        fRenderView view(&scene.pipeline, 11, &context, scene.main.get());
        f3dTexture* msaa = device->CreateTexture2D(kViewTexelFormat, 8, 8, 1, kf3dTexture_RenderTarget, 3, 1, nullptr);
        f3dTexture* msaaDepth = device->CreateTexture2D(87, 8, 8, 1, kf3dTexture_DepthStencil, 3, 1, nullptr);
        ASSERT_TRUE(msaa && msaaDepth);
        fRenderTexture colour(msaa), depth(msaaDepth);
        // The wrappers are used long after this point, so they must hold their own references to
        // the textures.
        msaa->Release();
        msaaDepth->Release();
        fRenderTexture resolved(device, kViewTexelFormat, 8, 8, kf3dTexture_RenderTarget, 1);
        fColourTargetBinder colourBinder(&colour);
        fDepthTargetBinder depthBinder(&depth);
        fColourResolveTargetBinder resolveBinder(&resolved);
        view.colourTarget = &colourBinder;
        view.depthTarget = &depthBinder;
        view.resolveColour = &resolveBinder;
        fRenderClearRecord clear;
        clear.flags = 0x7;
        // Packed with alpha in the top byte, then red, green and blue: red is 0x20 and blue is
        // 0xC0.
        clear.colour = 0xFF2040C0u;
        clear.depth = 0.0f;
        view.AddClear(clear);
        scene.pipeline.AddRootNode(&view);
        for (int frame = 0; frame < 30; ++frame)
            scene.Frame();
        EXPECT_EQ(scene.pipeline.FramesRendered(), 30u);
        f3dView* v = resolved.GetRenderTargetView(0);
        ASSERT_NE(v, nullptr);
        f3dLockedRect r = v->Lock(0);
        ASSERT_NE(r.data, nullptr);
        const uint8_t blue[4] = {0x20, 0x40, 0xC0, 0xFF};
        // Steps of 7 visit only 0 and 7, the four corner texels.
        for (uint32_t y = 0; y < 8; y += 7)
            for (uint32_t x = 0; x < 8; x += 7)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(static_cast<uint8_t*>(r.data)[y * r.rowPitch + x * 4 + c], blue[c], 1) << x << "," << y;
        v->Unlock();
    }
    pool->Release();
    SymbolTable::ReleaseGlobal();
}
}  // namespace
#endif
