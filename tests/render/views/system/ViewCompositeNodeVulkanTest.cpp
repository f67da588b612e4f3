// The compositor on the Vulkan driver (lavapipe in CI) with the validation layers on: two views
// that the scene renderer drew, at overlapping rectangles, land in the window target in priority
// order. The default build only (sanitizer builds use the recording back end).
#include "render/views/system/ViewCompositeNode.h"

#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_COMPOSITE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_COMPOSITE_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_COMPOSITE_SANITIZED)
namespace
{
constexpr uint8_t kCompositeTexelFormat = 35;  // four bytes a texel
constexpr uint8_t kCompositeDepthFormat = 87;  // 24-bit depth, 8-bit stencil
constexpr uint32_t kWindowW = 16, kWindowH = 8, kViewW = 8, kViewH = 8;

// A camera's view as the compositor sees it: a scene render view that clears its own colour
// target, and the rectangle and priority it shows at.
class ClearedSceneView final : public CompositedView
{
public:
    ClearedSceneView(ScenePipeline& scene, f3dDevice* device, uint32_t colour, fRenderVec4 min, fRenderVec4 max)
        : context(scene.pipeline.GetContextRegistry()), view(&scene.pipeline, 11, &context, scene.main.get()),
          output(device, kCompositeTexelFormat, kViewW, kViewH, kf3dTexture_RenderTarget | kf3dTexture_ShaderResource, 1),
          depth(device, kCompositeDepthFormat, kViewW, kViewH, kf3dTexture_DepthStencil, 1), binder(&output),
          depthBinder(&depth), min(min), max(max)
    {
        view.colourTarget = &binder;
        view.depthTarget = &depthBinder;
        fRenderClearRecord clear;
        clear.flags = 0x1;
        clear.colour = colour;
        view.AddClear(clear);
    }
    int32_t GetPriority() const override { return priority; }
    fRenderTexture* GetOutputTexture() const override { return &output; }
    fRenderVec4 GetViewportMin() const override { return min; }
    fRenderVec4 GetViewportMax() const override { return max; }

    fRenderViewContext context;
    fRenderView view;
    mutable fRenderTexture output;
    fRenderTexture depth;
    fColourTargetBinder binder;
    fDepthTargetBinder depthBinder;
    fRenderVec4 min, max;
    int32_t priority = 0;
};

using ViewCompositeVulkan = EffectVulkanFixture;
}  // namespace

// The plaza view fills the window, the inset covers its right half; whichever has the higher
// priority shows where they overlap, and the other keeps only what it alone covers.
TEST_F(ViewCompositeVulkan, TwoViewsCompositeIntoTheWindowInPriorityOrder)
{
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    {
        ScenePipeline scene(SceneTestSettings(device, pool));
        ASSERT_NE(scene.pipeline.Utilities(), nullptr);
        // Cleared colours as 0xAARRGGBB; the target stores them as R, G, B, A bytes.
        ClearedSceneView plaza(scene, device, 0xFF2040C0u, {-1, -1}, {1, 1});
        ClearedSceneView inset(scene, device, 0xFFC08020u, {0, -1}, {1, 1});
        scene.pipeline.AddRootNode(&plaza.view);
        scene.pipeline.AddRootNode(&inset.view);
        f3dView* window = device->CreateRenderTarget(kCompositeTexelFormat, kWindowW, kWindowH, 0x6);
        ASSERT_NE(window, nullptr);
        ViewCompositeNode compositor;
        compositor.AddView(&plaza);
        compositor.AddView(&inset);
        compositor.SetInputs(window, nullptr);
        const uint8_t blue[4] = {0x20, 0x40, 0xC0, 0xFF}, amber[4] = {0xC0, 0x80, 0x20, 0xFF};

        struct Case
        {
            int32_t plazaPriority, insetPriority;
            const uint8_t* right;  // what the right half shows
        };
        const Case cases[] = {{0, 1, amber}, {2, 1, blue}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE("plaza " + std::to_string(c.plazaPriority) + ", inset " + std::to_string(c.insetPriority));
            plaza.priority = c.plazaPriority;
            inset.priority = c.insetPriority;
            scene.Frame();
            compositor.Execute(scene.pipeline.GetRenderContext());
            device->ImmediateContext()->SetRenderTarget(0, nullptr);
            f3dLockedRect r = window->Lock(0);
            ASSERT_NE(r.data, nullptr);
            uint32_t wrong = 0;
            std::string first;
            for (uint32_t y = 0; y < kWindowH; ++y)
                for (uint32_t x = 0; x < kWindowW; ++x)
                {
                    const uint8_t* want = x < kWindowW / 2 ? blue : c.right;
                    const uint8_t* got = static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 4;
                    bool near = true;
                    for (uint32_t ch = 0; ch < 4; ++ch)
                        near = near && std::abs(int(got[ch]) - int(want[ch])) <= 2;
                    if (!near && wrong++ == 0)
                        first = std::to_string(x) + "," + std::to_string(y);
                }
            window->Unlock();
            EXPECT_EQ(wrong, 0u) << "first at " << first;
        }
        device->ImmediateContext()->UnbindAll();
        window->Release();
    }
    pool->Release();
}
#endif
