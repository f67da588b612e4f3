// The particle renderer's draws with the global effect file's particle program, on the Vulkan
// driver (lavapipe in CI) with the validation layers watching: fake instances' particles at known
// points show their colours where the test projects them, and two overlapping half-transparent
// ones blend back to front whatever order they were issued in. A small target: the picture is
// read at a few pixels.
#include "tests/render/device/VulkanDeviceFixture.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_GLOBAL_EFFECTS)
#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/TextureResource.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleJobQueue.h"
#include "render/particles/ParticleMaterials.h"
#include "render/particles/renderer/frParticleRenderer.h"
#include "tests/render/core/material/MaterialTestSupport.h"
#include "tests/render/models/AtlasVulkanFixture.h"
#include "tests/render/particles/FakeParticleInstance.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint8_t kParticleTargetFormat = 35;  // R8G8B8A8 unorm
constexpr uint8_t kParticleSpriteFormat = 74;  // B8G8R8A8 unorm

class ParticleDrawVulkan : public AtlasGlobalEffectsVulkanFixture
{
protected:
    void SetUp() override
    {
        AtlasGlobalEffectsVulkanFixture::SetUp();
        if (!scratch || HasFatalFailure())
            return;
        ASSERT_TRUE(ParticleBlockPool::Create());
    }
    void TearDown() override
    {
        if (scratch)
        {
            ParticleJobQueues::ReleaseAll();
            ParticleBlockPool::Destroy();
        }
        AtlasGlobalEffectsVulkanFixture::TearDown();
    }
};

// One particle of an instance: its place, size and RGBA colour; no rotation, stretch or frame
// blend, and an alpha reference of 0.
void SetParticle(FakeParticleInstance& instance, uint32_t i, float x, float y, float z, float size, const uint8_t (&rgba)[4])
{
    ParticleRecord& p = instance.Particle(i);
    p.position[0] = x, p.position[1] = y, p.position[2] = z;
    p.rotation = 0.0f;
    p.size = size;
    p.stretch = 0.0f;
    p.textureBlend = 0.0f;
    p.alphaRef = 0.0f;
    for (int c = 0; c < 4; ++c)
        p.colour[c] = rgba[c];
    // The bounds centre that seeds the nearest point lies beyond every particle.
    instance.Record().boundsMin = instance.Record().boundsMax = fVector4(0, 0, 1000.0f, 0);
}
} // namespace

TEST_F(ParticleDrawVulkan, ParticlesShowTheirColoursWhereProjectedAndOverlapsBlendBackToFront)
{
    const uint32_t w = 32, h = 16;
    f3dContext* dc = device->ImmediateContext();
    {
        fRenderSettings settings = SceneTestSettings(device, effects);
        settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
        ScenePipeline scene(settings);
        ASSERT_TRUE(scene.pipeline.GlobalState()->HasGlobalInclude());
        fMaterialLibrary library(&scene.pipeline);
        scene.pipeline.materialLibrary = &library;
        ASSERT_TRUE(fMaterialSystem::Startup(effects, &library, scene.pipeline.GetPassTable()->Capacity()));
        MaterialTestProvider provider;
        {
            // The shipped material's form: the particle program in the main pass's depth-sorted bucket.
            FragmentMaterialWriter::Material m;
            m.effect = "Particle";
            m.tag = "AlphaStandard";
            m.constants = {{"pRenderLayer", 5, FragmentMaterialWriter::IntBytes(5)}};
            provider.Add("alphaparticlestandard", m);
        }
        // A white sprite sheet of one texel.
        const uint32_t white = 0xFFFFFFFFu;
        const f3dTextureInitData init{&white, 4, 4};
        TextureResource sheet{};
        sheet.texture = device->CreateTexture2D(kParticleSpriteFormat, 1, 1, 1, 0, 0, 1, &init);
        ASSERT_NE(sheet.texture, nullptr);
        ParticleEffectDef effect{};
        effect.texture = &sheet;
        effect.material0 = "AlphaParticleStandard";
        ParticleSlotMaterials materials;
        ParticleMaterials::ResolveSlotMaterials(effect, &library, &provider, materials);
        ASSERT_NE(materials.slots[0], nullptr);
        ASSERT_NE(materials.slots[0]->passes[0], nullptr);
        EXPECT_TRUE(materials.slots[0]->passes[0]->bucket->DepthSorted());

        fRenderViewContext viewContext(scene.pipeline.GetContextRegistry());
        fRenderView view(&scene.pipeline, scene.pipeline.GetRendererTable()->count, &viewContext, scene.main.get());
        frCamera& camera = view.camera;
        camera.ZNear = 1.0f, camera.ZFar = 101.0f;
        const float forward = camera.GetViewMatrix()->row[2].f[2] >= 0.0f ? 1.0f : -1.0f;
        // Row vector times the matrix: x and y as they are (the camera's right and up), depth
        // 0.5 + z / 100.
        const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.01f, 0}, {0, 0, 0.5f, 1}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                camera.ViewProjection.row[i].f[j] = rows[i][j];
        camera.DirtyFlags &= ~uint32_t(frCamera::DirtyViewProjection);
        fRenderContext* context = scene.pipeline.GetRenderContext();
        context->SetView(&view, float(w), float(h), 0, view.ConstantInputs());

        frParticleRenderer renderer(&scene.pipeline, device);
        // Two opaque particles apart, and two half-transparent ones over each other: the near
        // red one issued before the far blue one.
        std::vector<std::unique_ptr<FakeParticleInstance>> all;
        for (uint32_t n : {2u, 1u, 1u})
        {
            all.push_back(std::make_unique<FakeParticleInstance>(n));
            all.back()->effect = &effect;
            all.back()->materials[0] = materials.slots[0];
        }
        SetParticle(*all[0], 0, -0.6f, 0.0f, forward * 4.0f, 0.4f, {255, 0, 0, 255});
        SetParticle(*all[0], 1, 0.6f, 0.0f, forward * 4.0f, 0.4f, {0, 255, 0, 255});
        SetParticle(*all[1], 0, 0.0f, 0.0f, forward * 2.0f, 0.4f, {255, 0, 0, 128});
        SetParticle(*all[2], 0, 0.0f, 0.0f, forward * 6.0f, 0.4f, {0, 0, 255, 128});
        for (const auto& instance : all)
            renderer.AddInstance(instance.get());
        scene.pipeline.FrameAllocator(0)->PushMark();
        renderer.FrameSetup();
        for (const auto& instance : all)
            renderer.AddToView(&view, instance.get());
        renderer.FrameUpdate(0);
        renderer.FramePresent(0);
        ASSERT_TRUE(renderer.InstanceBufferReady());

        f3dView* target = device->CreateRenderTarget(kParticleTargetFormat, w, h, 0x6);
        ASSERT_NE(target, nullptr);
        dc->SetRenderTarget(0, target);
        const float cleared[4] = {0, 0, 0, 0};
        dc->ClearFloat(0x1, cleared, 0.0f, 0);
        const uint32_t mask = renderer.CollectDraws(&view, scene.main.get(), context);
        EXPECT_NE(mask, 0u);
        renderer.masks[0] = mask;
        view.rendererMask = mask;
        fRenderPassNode node(&scene.pipeline, scene.main.get(), &view, 0, 7);
        node.Execute(context);
        EXPECT_EQ(renderer.DrawCalls(), 3u);
        dc->SetRenderTarget(0, nullptr);

        // The pixel at world (x, 0): clip x is x.
        const auto pixel = [&](float x) {
            std::vector<int> rgb(3, -1);
            f3dLockedRect r = target->Lock(0);
            EXPECT_NE(r.data, nullptr);
            if (r.data)
            {
                const uint32_t column = uint32_t((x + 1.0f) * 0.5f * float(w));
                const uint8_t* p = static_cast<const uint8_t*>(r.data) + (h / 2) * r.rowPitch + column * 4;
                rgb = {p[0], p[1], p[2]};
                target->Unlock();
            }
            return rgb;
        };
        const auto near = [](const std::vector<int>& got, std::vector<int> want) {
            for (size_t i = 0; i < 3; ++i)
                if (std::abs(got[i] - want[i]) > 3)
                    return false;
            return true;
        };
        const std::vector<int> left = pixel(-0.6f), right = pixel(0.6f), middle = pixel(0.0f), outside = pixel(-0.95f);
        EXPECT_TRUE(near(left, {255, 0, 0})) << left[0] << " " << left[1] << " " << left[2];
        EXPECT_TRUE(near(right, {0, 255, 0})) << right[0] << " " << right[1] << " " << right[2];
        EXPECT_TRUE(near(outside, {0, 0, 0})) << outside[0] << " " << outside[1] << " " << outside[2];
        // Blue first at half (128), then red at half over it: red 128, blue 64.
        EXPECT_TRUE(near(middle, {128, 0, 64})) << middle[0] << " " << middle[1] << " " << middle[2];

        renderer.BeginRender(0, 0);
        renderer.EndRenderEarly(0);
        renderer.EndRender();
        for (const auto& instance : all)
            renderer.RemoveInstance(instance.get());
        scene.pipeline.FrameAllocator(0)->PopMark();
        target->Release();
        dc->UnbindAll();
        ParticleMaterials::ReleaseSlotMaterials(materials);
        all.clear();
        sheet.texture->Release();
        fMaterialSystem::Shutdown();
    }
    dc->UnbindAll();
}
#endif
