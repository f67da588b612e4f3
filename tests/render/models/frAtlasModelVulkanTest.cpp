// The atlas model renderer's draws on the Vulkan driver (lavapipe in CI) with our atlas shaders:
// two views draw one set's instances at the levels their biases give, read back within a
// tolerance, with the validation layers watching.
#include "tests/render/device/VulkanDeviceFixture.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_ATLAS_MODEL_VS) && defined(KESTRO_TEST_ATLAS_MODEL_PS)
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/models/frModelRenderSetup.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/models/AtlasVulkanFixture.h"
#include "tests/render/models/AtlasVulkanTestSupport.h"
#include "tests/render/models/ModelSetTestSupport.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// One model of three levels; level l is a quad 0.3 wide whose local z is l + 1 (what the pixel
// shader writes).
Model2SetWriter::Description AtlasTestModel()
{
    namespace W = Model2SetWriter;
    W::Description d;
    W::Model m;
    m.name = "Marker";
    m.materials = {{"Paint", 0}};
    for (uint16_t l = 0; l < 3; ++l)
    {
        const float z = float(l + 1), s = 0.15f;
        W::Geometry g;
        g.positions = {-s, -s, z, s, -s, z, s, s, z, -s, s, z};
        g.indices = {0, 1, 2, 0, 2, 3};
        m.meshes.push_back(W::AddGeometry(d, 0, g));
        m.meshRefs.push_back({0, l});
        m.levels.push_back({float(l * l), l, uint16_t(l + 1), 0, 0});
    }
    d.models.push_back(m);
    return d;
}

using AtlasModelVulkan = AtlasVulkanFixture;
} // namespace

TEST_F(AtlasModelVulkan, TwoViewsDrawTheInstancesAtTheLevelsOfTheirBiases)
{
    std::string error;
    f3dxEffect* effect = AtlasVulkanTest::LoadEffect(effects, &error);
    ASSERT_NE(effect, nullptr) << error;

    ModelSetStages models;
    ASSERT_TRUE(models.Take(AtlasTestModel(), &error)) << error;
    ASSERT_TRUE(models.LoadAll());
    const uint32_t w = 48, h = 16;
    f3dContext* context = device->ImmediateContext();
    {
        ScenePipeline scene(SceneTestSettings(device, effects));
        fRenderViewContext contexts[2] = {fRenderViewContext(scene.pipeline.GetContextRegistry()),
                                          fRenderViewContext(scene.pipeline.GetContextRegistry())};
        fRenderView viewA(&scene.pipeline, 11, &contexts[0], scene.main.get());
        fRenderView viewB(&scene.pipeline, 11, &contexts[1], scene.main.get());
        uint32_t masks[512];
        for (uint32_t& m : masks)
            m = viewA.Bit() | viewB.Bit();
        frAtlasGlobalEffectParameters parameters(effect);
        frAtlasModelRenderer renderer(&scene.pipeline, &parameters, masks);
        renderer.ViewNode(&viewA)->levelBias = 0;
        renderer.ViewNode(&viewB)->levelBias = 1;

        const frAtlasProgram program{1, 0, 0x1, effect, [](void* e) { return static_cast<f3dxEffect*>(e)->Apply(); }};
        frAtlasMaterial material;
        material.programs[0] = &program;
        const frAtlasMaterial* materials[1] = {&material};
        const frAtlasPass pass{0, 1, 0, 1, 2, 1};
        // Three instances across the target, in buckets 0, 1 and 2, the middle one turned a
        // quarter about its depth axis.
        const float centres[3] = {-0.6f, 0.0f, 0.6f};
        const float half = std::sqrt(0.5f);
        float transforms[3][7];
        for (int i = 0; i < 3; ++i)
        {
            const float turn[7] = {centres[i], 0, 0, 0, 0, i == 1 ? half : 0.0f, i == 1 ? half : 1.0f};
            std::memcpy(transforms[i], turn, sizeof turn);
        }
        renderer.Reset();
        for (uint32_t i = 0; i < 3; ++i)
        {
            const void* data[1] = {transforms[i]};
            renderer.AddInstances(renderer.Set(0), models.Model(0), i, materials, nullptr, data, 1, nullptr, nullptr, 0x1BF);
        }
        renderer.Prepare();
        renderer.Finish();

        const float expected[2][3] = {{1, 2, 3}, {2, 3, 3}};
        fRenderView* views[2] = {&viewA, &viewB};
        for (int v = 0; v < 2; ++v)
        {
            SCOPED_TRACE(v);
            f3dView* target = device->CreateRenderTarget(AtlasVulkanTest::kR32f, w, h, 0x6);
            ASSERT_NE(target, nullptr);
            context->SetRenderTarget(0, target);
            const float cleared[4] = {0, 0, 0, 0};
            context->ClearFloat(0x1, cleared, 0.0f, 0);
            EXPECT_EQ(renderer.BuildDrawList(views[v], pass, context), 0x1u);
            renderer.DrawPass(views[v], pass, context);
            renderer.EndView(context);
            context->SetRenderTarget(0, nullptr);
            f3dLockedRect r = target->Lock(0);
            ASSERT_NE(r.data, nullptr);
            for (int i = 0; i < 3; ++i)
            {
                const uint32_t x = uint32_t((centres[i] + 1.0f) * 0.5f * float(w)), y = h / 2;
                EXPECT_NEAR(AtlasVulkanTest::ReadRed(r, x, y), expected[v][i], 0.01f) << "instance " << i;
                // Outside every quad the target keeps its clear.
                EXPECT_NEAR(AtlasVulkanTest::ReadRed(r, x, 1), 0.0f, 0.01f) << "instance " << i;
            }
            target->Unlock();
            target->Release();
        }
        renderer.ResetLists();
    }
    context->UnbindAll();
    models.Unload();
    effect->Release();
}
#endif
