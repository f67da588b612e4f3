// The atlas renderer's instanced main-pass programs as the build writes them into the global
// effect file, on the Vulkan driver (lavapipe in CI) with the validation layers watching: placed
// models and an extrusion kerb drawn through the pool's instancing parameters and the view's
// world-to-clip matrix, read back within a tolerance; the placed models' highlight mask; and a
// placed model's sun shadow drawn by the directional shadow node and collected for its view.
#include "tests/render/device/VulkanDeviceFixture.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_GLOBAL_EFFECTS) && defined(KESTRO_TEST_ATLAS_MODEL_VS) && \
    defined(KESTRO_TEST_ATLAS_MODEL_PS)
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/models/ExtrusionAtlasDraws.h"
#include "render/models/ExtrusionManager.h"
#include "render/models/frAtlasMainPassMaterial.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/models/frModelRenderSetup.h"
#include "render/core/material/fRenderLighting.h"
#include "render/post/Shadows/fRenderDirectionalShadowNode.h"
#include "render/post/Shadows/fRenderShadowCollectionNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/models/AtlasVulkanFixture.h"
#include "tests/render/models/AtlasVulkanTestSupport.h"
#include "tests/render/models/ModelSetTestSupport.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The programs' default texels (0xAARRGGBB): red 0.72 and 0.6.
constexpr uint32_t kStone = 0xFFB8AD99, kGrey = 0xFF99999E;

// A square block 0.3 wide in its local x-y plane, and the kerb: a band 0.2 wide across its
// cross-section's x, stretched along local z between a segment's two frames.
Model2SetWriter::Description MainPassTestModels()
{
    return TwoSidedQuadModels({{"Block", {-0.15f, -0.15f, 0, 0.15f, -0.15f, 0, 0.15f, 0.15f, 0, -0.15f, 0.15f, 0}},
                               {"Kerb", {-0.1f, 0, 0, 0.1f, 0, 0, 0.1f, 0, 1, -0.1f, 0, 1}}},
                              "Stone", 1.0f);
}

// The kerb's two frames along world x, 0.3 and 0.9, its cross-section across world y.
f3dBuffer* KerbFrames(f3dDevice* device)
{
    ExtrusionTransform frames[2] = {};
    for (int f = 0; f < 2; ++f)
    {
        frames[f].m[3] = f ? 0.9f : 0.3f;
        frames[f].m[4] = 1.0f;
        frames[f].m[9] = 1.0f;
    }
    return device->CreateBuffer(0, 2, kf3dBuffer_Structured | kf3dBuffer_Immutable, uint16_t(sizeof(ExtrusionTransform)),
                                frames);
}

// One frame's records: the two blocks (model 0) at their placements, each with its material list,
// and the kerb (model 1) with its own. The renderer keeps the lists until the frame is drawn: they
// are the caller's.
void DrawBlocksAndKerb(frAtlasModelRenderer& renderer, ExtrusionAtlasDraws& extrusions, ModelSetStages& models,
                       const frAtlasMaterial* const* const (&blockMaterials)[2], const frAtlasMaterial* const* kerbMaterials,
                       const float (&blocks)[2][7], frAtlasShaderBindings& kerbBindings)
{
    const ExtrusionInstanceRecord kerb = {0, 1, 0, 1, 0, 0, 0, 0, {1, 1, 1, 1}};
    const uint32_t seen = ~0u;
    renderer.Reset();
    for (int b = 0; b < 2; ++b)
    {
        const void* data[1] = {blocks[b]};
        renderer.AddInstances(renderer.Set(0), models.Model(0), 0, blockMaterials[b], nullptr, data, 1, nullptr, &seen, 0x1BF);
    }
    extrusions.AddInstances(models.Model(1), 0, kerbMaterials, nullptr, &kerb, 1, &kerbBindings, &seen, 0x1BF);
    renderer.Prepare();
    renderer.Finish();
}

// A camera's view-projection for the views (a row vector times it): x and y as they are, depth
// 0.5 + z / 100 (view distance 1 in clip w), reversed as the cameras' projections are (nearer is
// larger), so that depth is what the draws store: the view turns it back for the device context,
// which reverses it again.
void SetFlatViewProjection(std::initializer_list<fRenderView*> views)
{
    const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.01f, 0}, {0, 0, 0.5f, 1}};
    for (fRenderView* v : views)
    {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                v->camera.ViewProjection.row[i].f[j] = rows[i][j];
        v->camera.DirtyFlags &= ~uint32_t(frCamera::DirtyViewProjection);
    }
}

using AtlasMainPassVulkan = AtlasGlobalEffectsVulkanFixture;
} // namespace

// Two placed blocks and a kerb between two frames, seen from a view whose world-to-clip matrix
// takes world x and y to the target's x and y: each draws with its own program's default surface,
// lit by the scene's sun through the pool once there is one, and then with its material's own
// texture; outside them the target keeps its clear.
TEST_F(AtlasMainPassVulkan, PlacedModelsAndAKerbDrawWithTheGlobalEffectFilesPrograms)
{
    ModelSetStages models;
    std::string error;
    ASSERT_TRUE(models.Take(MainPassTestModels(), &error)) << error;
    ASSERT_TRUE(models.LoadAll());
    const uint32_t w = 64, h = 16;
    f3dContext* context = device->ImmediateContext();
    {
        fRenderSettings settings = SceneTestSettings(device, effects);
        settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
        ScenePipeline scene(settings);
        ASSERT_TRUE(scene.pipeline.GlobalState()->HasGlobalInclude());
        fRenderViewContext viewContext(scene.pipeline.GetContextRegistry());
        fRenderView view(&scene.pipeline, 11, &viewContext, scene.main.get());
        SetFlatViewProjection({&view});

        uint32_t masks[512];
        for (uint32_t& m : masks)
            m = view.Bit();
        frAtlasGlobalEffectParameters parameters(scene.pipeline.GlobalState()->GlobalEffect());
        frAtlasModelRenderer renderer(&scene.pipeline, &parameters, masks);
        ExtrusionAtlasDraws extrusions(renderer);
        frAtlasMainPassMaterial modelProgram(&scene.pipeline, "AtlasModel", 1, kStone);
        frAtlasMainPassMaterial extrusionProgram(&scene.pipeline, "Extrusion", 2, kGrey);
        const frAtlasMaterial* modelMaterials[1] = {modelProgram.Material()};
        const frAtlasMaterial* extrusionMaterials[1] = {extrusionProgram.Material()};
        ASSERT_NE(modelMaterials[0], nullptr);
        ASSERT_NE(extrusionMaterials[0], nullptr);

        // The kerb's frames: its cross-section's x across world y, its length along world x from
        // 0.3 to 0.9.
        f3dBuffer* transforms = KerbFrames(device);
        ASSERT_NE(transforms, nullptr);
        frAtlasShaderBindings kerbBindings(&parameters);
        kerbBindings.Set(0, transforms, ExtrusionManager::kTransformParameter);
        const float blocks[2][7] = {{-0.6f, 0, 0, 0, 0, 0, 1}, {0.0f, 0, 0, 0, 0, 0, 1}};
        DrawBlocksAndKerb(renderer, extrusions, models, {modelMaterials, modelMaterials}, extrusionMaterials, blocks, kerbBindings);

        f3dView* target = device->CreateRenderTarget(AtlasVulkanTest::kR32f, w, h, 0x6);
        ASSERT_NE(target, nullptr);
        const frAtlasPass pass = frAtlasModelRenderer::ScenePass(*scene.main, 0);
        const auto column = [&](float x) { return uint32_t((x + 1.0f) * 0.5f * float(w)); };
        // Draws the frame's records and reads the middle row at the given x positions.
        const auto drawAndRead = [&](std::initializer_list<float> xs) {
            context->SetRenderTarget(0, target);
            const float cleared[4] = {0, 0, 0, 0};
            context->ClearFloat(0x1, cleared, 0.0f, 0);
            EXPECT_NE(renderer.BuildDrawList(&view, pass, context), 0u);
            const uint64_t before = renderer.DrawCalls();
            renderer.DrawPass(&view, pass, context);
            EXPECT_EQ(renderer.DrawCalls(), before + 3);
            renderer.EndView(context);
            context->SetRenderTarget(0, nullptr);
            std::vector<float> out;
            f3dLockedRect r = target->Lock(0);
            EXPECT_NE(r.data, nullptr);
            for (const float x : xs)
                out.push_back(r.data ? AtlasVulkanTest::ReadRed(r, column(x), h / 2) : -1.0f);
            if (r.data)
                out.push_back(AtlasVulkanTest::ReadRed(r, column(0.6f), 0));
            target->Unlock();
            return out;
        };
        // Without a sun the programs' surfaces unlit: the models' stone, the extrusions' grey;
        // outside them, and above the 0.2-wide kerb, the target keeps its clear.
        const std::vector<float> unlit = drawAndRead({-0.6f, 0.0f, 0.6f, -0.95f, -0.3f, 0.2f, 0.95f});
        ASSERT_EQ(unlit.size(), 8u);
        const float want[8] = {0.72f, 0.72f, 0.6f, 0, 0, 0, 0, 0};
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(unlit[i], want[i], 0.01f) << i;

        // One sun of colour 0.5 with the camera in front of the pieces (at z = -5): travelling
        // away from the camera it lights the faces the camera sees fully (sky light 0.35 plus
        // 0.5), travelling towards it they keep the sky's share.
        f3dxEffect* global = scene.pipeline.GlobalState()->GlobalEffect();
        const auto set = [global](const char* name, const void* value) {
            const f3dxEffectParam* p = global->FindParameter(name, true);
            ASSERT_NE(p, nullptr) << name;
            global->SetRawValue(p, value);
        };
        viewContext.position = fVector4(0.0f, 0.0f, -5.0f, 1.0f);
        const int32_t one = 1;
        const float colour[12] = {0.5f, 0.5f, 0.5f, 1.0f};
        const float ambient[3] = {0, 0, 0};
        set("gNumDirectionalLights", &one);
        set("gDirectionalLightDiffuse", colour);
        set("gAmbientColour", ambient);
        for (const float travel : {1.0f, -1.0f})
        {
            SCOPED_TRACE(travel);
            const float direction[12] = {0, 0, travel, 0};
            set("gDirectionalLightDir", direction);
            const std::vector<float> lit = drawAndRead({-0.6f, 0.6f});
            ASSERT_EQ(lit.size(), 3u);
            const float light = travel > 0 ? 0.85f : 0.35f;
            EXPECT_NEAR(lit[0], 0.72f * light, 0.01f);
            EXPECT_NEAR(lit[1], 0.6f * light, 0.01f);
        }

        // Materials of their own: each record's instance shows its texture (red 0.2 and 0.9 on
        // the blocks, 0.4 on the kerb, unlit again), in the same three draws; a texture met again
        // finds its record.
        const int32_t none = 0;
        set("gNumDirectionalLights", &none);
        f3dTexture* images[3] = {};
        for (const auto& [i, texel] : {std::pair<int, uint32_t>{0, 0xFF332211u}, {1, 0xFFE61122u}, {2, 0xFF667788u}})
        {
            const f3dTextureInitData init{&texel, 4, 4};
            images[i] = device->CreateTexture2D(74, 1, 1, 1, 0, 0, 1, &init);  // B8G8R8A8
            ASSERT_NE(images[i], nullptr);
        }
        const frAtlasMaterial* own[3] = {modelProgram.MaterialWithImage(images[0]), modelProgram.MaterialWithImage(images[1]),
                                         extrusionProgram.MaterialWithImage(images[2])};
        EXPECT_EQ(modelProgram.MaterialWithImage(images[0]), own[0]);
        EXPECT_NE(own[0], own[1]);
        EXPECT_EQ(modelProgram.MaterialFor(nullptr), modelMaterials[0]) << "no material: the default record";
        EXPECT_EQ(modelProgram.RecordCount(), 3u);
        renderer.ResetLists();
        DrawBlocksAndKerb(renderer, extrusions, models, {&own[0], &own[1]}, &own[2], blocks, kerbBindings);
        const std::vector<float> textured = drawAndRead({-0.6f, 0.0f, 0.6f, -0.95f});
        ASSERT_EQ(textured.size(), 5u);
        const float shown[5] = {0.2f, 0.9f, 0.4f, 0, 0};
        for (size_t i = 0; i < 5; ++i)
            EXPECT_NEAR(textured[i], shown[i], 0.01f) << i;
        for (f3dTexture* image : images)
            image->Release();

        // Each record draws under a key digit of its own, so a texture past the last one draws as
        // the default record.
        std::vector<f3dTexture*> many;
        const frAtlasMaterial* last = nullptr;
        for (uint32_t i = modelProgram.RecordCount(); i <= frAtlasMainPassMaterial::kMaxRecords; ++i)
        {
            const uint32_t texel = 0xFF000000u | i;
            const f3dTextureInitData init{&texel, 4, 4};
            many.push_back(device->CreateTexture2D(74, 1, 1, 1, 0, 0, 1, &init));
            ASSERT_NE(many.back(), nullptr);
            last = modelProgram.MaterialWithImage(many.back());
        }
        EXPECT_EQ(modelProgram.RecordCount(), frAtlasMainPassMaterial::kMaxRecords);
        EXPECT_EQ(last, modelMaterials[0]);

        // A texture no longer drawn (a movie's, once its model lets it go) gives its record back:
        // the record's instances of the program (the lit one and its reflective shadow-write form)
        // let the texture go, and the next texture takes the record (its key digit) although the
        // table is full.
        const int32_t held = many[0]->RefCount();
        const frAtlasMaterial* released = modelProgram.MaterialWithImage(many[0]);
        modelProgram.ReleaseImage(many[0]);
        EXPECT_EQ(many[0]->RefCount(), held - 2);
        EXPECT_EQ(modelProgram.FreeRecordCount(), 1u);
        modelProgram.ReleaseImage(many[0]);
        EXPECT_EQ(many[0]->RefCount(), held - 2) << "released once";
        const uint32_t freshTexel = 0xFF445566u;
        const f3dTextureInitData freshInit{&freshTexel, 4, 4};
        f3dTexture* fresh = device->CreateTexture2D(74, 1, 1, 1, 0, 0, 1, &freshInit);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(modelProgram.MaterialWithImage(fresh), released);
        EXPECT_EQ(modelProgram.FreeRecordCount(), 0u);
        EXPECT_EQ(modelProgram.RecordCount(), frAtlasMainPassMaterial::kMaxRecords);
        fresh->Release();
        for (f3dTexture* image : many)
            image->Release();
        target->Release();
        renderer.ResetLists();
        transforms->Release();
    }
    context->UnbindAll();
    models.Unload();
}
// The highlight pass through a view over the main view's context: only the instances whose flag
// element marks them highlighted draw, each writing 1.0 into the components of its channels
// (bits 10 to 13) where it is seen and 0.5 where the scene's linear depth lies nearer; an
// unflagged instance writes nothing, though the main view draws it.
TEST_F(AtlasMainPassVulkan, HighlightedModelsWriteTheirChannelsIntoTheMask)
{
    ModelSetStages models;
    std::string error;
    ASSERT_TRUE(models.Take(MainPassTestModels(), &error)) << error;
    ASSERT_TRUE(models.LoadAll());
    const uint32_t w = 64, h = 16;
    f3dContext* context = device->ImmediateContext();
    {
        fRenderSettings settings = SceneTestSettings(device, effects);
        settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
        ScenePipeline scene(settings);
        fRenderPass* highlight = scene.pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kHighlightPass);
        ASSERT_NE(highlight, nullptr);
        fRenderViewContext viewContext(scene.pipeline.GetContextRegistry());
        fRenderView view(&scene.pipeline, 11, &viewContext, scene.main.get());
        fRenderView maskView(&scene.pipeline, 11, &viewContext, highlight);
        // x and y as they are, clip w 1: every surface lies at view distance 1.
        SetFlatViewProjection({&view, &maskView});
        // The culling masks carry the context's bit, which both views share.
        uint32_t masks[512];
        for (uint32_t& m : masks)
            m = viewContext.Bit();
        frAtlasGlobalEffectParameters parameters(scene.pipeline.GlobalState()->GlobalEffect());
        frAtlasModelRenderer renderer(&scene.pipeline, &parameters, masks);
        frAtlasMainPassMaterial modelProgram(&scene.pipeline, "AtlasModel", 1, kStone, "AtlasModelHighlight");
        ASSERT_NE(modelProgram.MaskEffect(), nullptr);
        const frAtlasMaterial* materials[1] = {modelProgram.Material()};
        ASSERT_NE(materials[0], nullptr);
        ASSERT_NE(materials[0]->programs[highlight->Id()], nullptr);
        EXPECT_EQ(materials[0]->programs[highlight->Id()]->effect, modelProgram.MaskEffect());

        // The scene's linear depth: distance 10 on the left half, 0.5 (in front of the pieces) on
        // the right half.
        std::vector<float> depth(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                depth[size_t(y) * w + x] = x < w / 2 ? 10.0f : 0.5f;
        const f3dTextureInitData depthInit{depth.data(), w * 4, w * h * 4};
        f3dTexture* sceneDepth = device->CreateTexture2D(AtlasVulkanTest::kR32f, w, h, 1, 0, 0, 1, &depthInit);
        ASSERT_NE(sceneDepth, nullptr);
        f3dxEffect* global = scene.pipeline.GlobalState()->GlobalEffect();
        const f3dxEffectParam* depthParameter = global->FindParameter("gSceneDepthTexture", true);
        ASSERT_NE(depthParameter, nullptr);
        void* const depthObjects[1] = {sceneDepth};
        global->SetResources(depthParameter, depthObjects, 1);

        // Channel 0 at x -0.6, channels 1 and 2 at x 0 (its right half behind the near depth), and
        // an unflagged block at x 0.6.
        frAtlasStreamType* types[2] = {renderer.Type(frAtlasModelRenderer::kTransform), renderer.Type(frAtlasModelRenderer::kFlag)};
        const frAtlasStreamSet* set = renderer.GetStreamDataSet(types, 2);
        const float blocks[3][7] = {{-0.6f, 0, 0, 0, 0, 0, 1}, {0.0f, 0, 0, 0, 0, 0, 1}, {0.6f, 0, 0, 0, 0, 0, 1}};
        const uint32_t flags[3] = {0x1BFu | 0x40u | 1u << 10, 0x1BFu | 0x40u | 3u << 11, 0x1BFu | 3u << 10};
        const uint32_t seen = viewContext.Bit();
        ASSERT_NE(maskView.Bit(), seen) << "a view's own bit is not its context's";
        renderer.Reset();
        for (int b = 0; b < 3; ++b)
        {
            const void* data[2];
            for (size_t i = 0; i < 2; ++i)
                data[i] = set->types[i] == types[1] ? static_cast<const void*>(&flags[b]) : blocks[b];
            renderer.AddInstances(set, models.Model(0), 0, materials, nullptr, data, 1, nullptr, &seen, 0x1BF);
        }
        renderer.Prepare();
        renderer.Finish();

        f3dView* target = device->CreateRenderTarget(35, w, h, 0x6);  // R8G8B8A8, unsigned-normalised
        ASSERT_NE(target, nullptr);
        const auto draw = [&](fRenderView* v, const fRenderPass& pass) {
            context->SetRenderTarget(0, target);
            const float cleared[4] = {0, 0, 0, 0};
            context->ClearFloat(0x1, cleared, 0.0f, 0);
            const frAtlasPass atlasPass = frAtlasModelRenderer::ScenePass(pass, 0);
            EXPECT_NE(renderer.BuildDrawList(v, atlasPass, context), 0u);
            const uint64_t before = renderer.DrawCalls();
            renderer.DrawPass(v, atlasPass, context);
            renderer.EndView(context);
            context->SetRenderTarget(0, nullptr);
            return renderer.DrawCalls() - before;
        };
        EXPECT_EQ(draw(&view, *scene.main), 3u) << "the main view draws every block";
        EXPECT_EQ(draw(&maskView, *highlight), 2u) << "the mask draws the highlighted two";
        f3dLockedRect r = target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        const auto texel = [&](float x) {
            const uint8_t* p = static_cast<const uint8_t*>(r.data) + (h / 2) * r.rowPitch + uint32_t((x + 1.0f) * 0.5f * float(w)) * 4;
            return std::vector<int>{p[0], p[1], p[2], p[3]};
        };
        const struct
        {
            float x;
            std::vector<int> rgba;
        } kCases[] = {
            {-0.6f, {255, 0, 0, 0}},   // channel 0, seen
            {-0.05f, {0, 255, 255, 0}}, // channels 1 and 2, seen
            {0.1f, {0, 128, 128, 0}},   // the same, hidden
            {0.6f, {0, 0, 0, 0}},       // not highlighted
            {-0.95f, {0, 0, 0, 0}},     // no piece
        };
        for (const auto& c : kCases)
        {
            const std::vector<int> got = texel(c.x);
            for (size_t i = 0; i < 4; ++i)
                EXPECT_NEAR(got[i], c.rgba[i], 1) << "x " << c.x << " component " << i;
        }
        target->Unlock();
        global->SetResources(depthParameter, nullptr, 0);
        sceneDepth->Release();
        target->Release();
        renderer.ResetLists();
    }
    context->UnbindAll();
    models.Unload();
}
// A view over the scene's depth pass (a main view's depth pre-pass) draws a terrain-like surface
// with its program's depth-only form and the placed models and a kerb with theirs into a depth
// target, resolved as the main view resolves its scene depth: every pixel holds the nearest
// geometry's depth, bit for bit the depth the main-pass programs write, the linear depth follows
// from it, and no colour is written.
TEST_F(AtlasMainPassVulkan, TheDepthPrePassDrawsTheSurfacesAndModelsDepthsIntoTheResolvedDepth)
{
    ModelSetStages models;
    std::string error;
    ASSERT_TRUE(models.Take(MainPassTestModels(), &error)) << error;
    ASSERT_TRUE(models.LoadAll());
    const uint16_t w = 64, h = 16;
    constexpr uint8_t kDepth32f = 86, kRg32f = 11;
    {
        fRenderSettings settings = SceneTestSettings(device, effects);
        settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
        ScenePipeline scene(settings);
        fRenderContext* rc = scene.pipeline.GetRenderContext();
        f3dContext* context = rc->DeviceContext();
        ASSERT_NE(context, nullptr);
        fRenderPass* depthPass = scene.pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kDepthPass);
        ASSERT_NE(depthPass, nullptr);
        fRenderViewContext viewContext(scene.pipeline.GetContextRegistry());
        fRenderView view(&scene.pipeline, 11, &viewContext, scene.main.get());
        fRenderView prePass(&scene.pipeline, 11, &viewContext, depthPass);
        // x and y as they are, stored depth 0.5 + z / 100 (nearer is larger).
        SetFlatViewProjection({&view, &prePass});
        uint32_t masks[512];
        for (uint32_t& m : masks)
            m = viewContext.Bit();
        frAtlasGlobalEffectParameters parameters(scene.pipeline.GlobalState()->GlobalEffect());
        frAtlasModelRenderer renderer(&scene.pipeline, &parameters, masks);
        ExtrusionAtlasDraws extrusions(renderer);
        frAtlasMainPassMaterial modelProgram(&scene.pipeline, "AtlasModel", 1, kStone);
        frAtlasMainPassMaterial extrusionProgram(&scene.pipeline, "Extrusion", 2, kGrey);
        const frAtlasMaterial* modelMaterials[1] = {modelProgram.Material()};
        const frAtlasMaterial* extrusionMaterials[1] = {extrusionProgram.Material()};
        ASSERT_NE(modelMaterials[0], nullptr);
        ASSERT_NE(extrusionMaterials[0], nullptr);
        // Both take their depth-only form in the depth pass, found under their effect's name.
        for (const frAtlasMaterial* m : {modelMaterials[0], extrusionMaterials[0]})
        {
            const frAtlasProgram* program = m->programs[depthPass->Id()];
            ASSERT_NE(program, nullptr);
            const std::string name = static_cast<f3dxEffect*>(program->effect)->Definition()->Name();
            EXPECT_TRUE(name == "AtlasModelDWN" || name == "ExtrusionDWN") << name;
        }
        // And their shadow-write forms in the shadow pass, as the terrain's is found there.
        fRenderPass* shadowPass = scene.pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kShadowPass);
        ASSERT_NE(shadowPass, nullptr);
        for (const frAtlasMaterial* m : {modelMaterials[0], extrusionMaterials[0]})
        {
            const frAtlasProgram* program = m->programs[shadowPass->Id()];
            ASSERT_NE(program, nullptr);
            const std::string name = static_cast<f3dxEffect*>(program->effect)->Definition()->Name();
            EXPECT_TRUE(name == "AtlasModelSW" || name == "ExtrusionSW") << name;
        }
        {
            bool notDrawn = true;
            SymbolTable* symbols = SymbolTable::Global();
            for (const char* surface : {"Terrain", "PathSurface", "TerrainSkirt"})
            {
                f3dxEffect* shadow = shadowPass->FindEffect(scene.pipeline.GlobalState()->EffectTable(), &notDrawn,
                                                            symbols->Find(surface, symbols->Hash(surface)));
                ASSERT_NE(shadow, nullptr) << surface;
                EXPECT_EQ(std::string(shadow->Definition()->Name()), std::string(surface) + "SW");
            }
        }

        // The kerb along world x from 0.3 to 0.9; a block at z 0 (x -0.6) and one at z 20 (x 0),
        // nearer.
        f3dBuffer* transforms = KerbFrames(device);
        ASSERT_NE(transforms, nullptr);
        frAtlasShaderBindings kerbBindings(&parameters);
        kerbBindings.Set(0, transforms, ExtrusionManager::kTransformParameter);
        const float blocks[2][7] = {{-0.6f, 0, 0, 0, 0, 0, 1}, {0.0f, 0, 20.0f, 0, 0, 0, 1}};
        DrawBlocksAndKerb(renderer, extrusions, models, {modelMaterials, modelMaterials}, extrusionMaterials, blocks, kerbBindings);

        // The terrain's depth-only program, as a material of effect "Terrain" finds it in the
        // depth pass: a quad over the whole target at clip depth 0.8 (stored 0.2), behind the pieces.
        bool notDrawn = true;
        SymbolTable* symbols = SymbolTable::Global();
        f3dxEffect* terrainDepth = depthPass->FindEffect(scene.pipeline.GlobalState()->EffectTable(), &notDrawn,
                                                         symbols->Find("Terrain", symbols->Hash("Terrain")));
        ASSERT_NE(terrainDepth, nullptr);
        uint8_t float3 = 0, unorm4 = 0;
        for (int32_t f = 0; f < kf3dFormatCount; ++f)
        {
            if (std::strcmp(f3dFormatNames[f], "R32G32B32f_In32") == 0)
                float3 = uint8_t(f);
            if (std::strcmp(f3dFormatNames[f], "B8G8R8A8un_In32") == 0)
                unorm4 = uint8_t(f);
        }
        const f3dVertexElementDesc elements[3] = {{float3, "position", 0}, {unorm4, "normal", 0}, {unorm4, "colour", 0}};
        f3dInputLayout* layout = device->GetInputLayout(elements, 3, 1);
        struct SurfaceVertex
        {
            float position[3];
            uint8_t normal[4], colour[4];
        };
        // Its corners in the order the terrain tests draw their quad in (one primitive of kind 6).
        const SurfaceVertex quad[4] = {{{-1, 1, 0.8f}, {128, 255, 128, 255}, {0, 0, 0, 255}},
                                       {{1, 1, 0.8f}, {128, 255, 128, 255}, {0, 0, 0, 255}},
                                       {{1, -1, 0.8f}, {128, 255, 128, 255}, {0, 0, 0, 255}},
                                       {{-1, -1, 0.8f}, {128, 255, 128, 255}, {0, 0, 0, 255}}};
        static_assert(sizeof(SurfaceVertex) == 20, "the terrain's vertex");
        f3dBuffer* surface = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 20, quad);
        ASSERT_TRUE(layout && surface);
        f3dxEffect* global = scene.pipeline.GlobalState()->GlobalEffect();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (const char* m : {"gObjectToClipMatrix", "gObjectToLightingMatrix"})
            if (const f3dxEffectParam* p = global->FindParameter(m, true))
                global->SetRawValue(p, identity);

        // Draws the frame into a cleared depth target (far: stored 0) and a colour target, with
        // the depth pass's programs or the main pass's, and resolves the depth.
        f3dView* colour = device->CreateRenderTarget(AtlasVulkanTest::kR32f, w, h, 0x6);
        ASSERT_NE(colour, nullptr);
        fRenderTargetPool pool(device);
        const SymbolHandle linearName = pool.DeclareTarget("LinearDepth", w, h, AtlasVulkanTest::kR32f, kf3dTexture_UnorderedAccess, 1, 0, 1);
        const SymbolHandle hiZName = pool.DeclareTarget("HiZ", w / 2, h / 2, kRg32f, kf3dTexture_UnorderedAccess, 1, 0, 1);
        frCamera resolveCamera;
        resolveCamera.ZNear = 0.5f;
        resolveCamera.ZFar = 100.0f;
        const auto readFloats = [](f3dTexture* texture) {
            std::vector<float> out;
            f3dView* v = texture ? texture->GetRenderTargetView(0, 0) : nullptr;
            f3dLockedRect r = v ? v->Lock(0) : f3dLockedRect{};
            for (uint32_t y = 0; r.data && y < texture->Height(); ++y)
                for (uint32_t x = 0; x < texture->Width(); ++x)
                {
                    float value;
                    std::memcpy(&value, static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
                    out.push_back(value);
                }
            if (r.data)
                v->Unlock();
            return out;
        };
        struct Resolved
        {
            std::vector<float> depth, linear, colour;
            uint64_t draws = 0;
        };
        const auto drawAndResolve = [&](fRenderView* v, fRenderPass* pass, bool depthOnly) {
            Resolved out;
            fRenderTexture source(device, kDepth32f, w, h, kf3dTexture_DepthStencil | kf3dTexture_ShaderResource, 1);
            fDepthTargetBinder sourceBinder(&source);
            context->SetRenderTarget(0, colour);
            const float cleared[4] = {0, 0, 0, 0};
            context->ClearFloat(0x1, cleared, 0.0f, 0);
            sourceBinder.Apply(rc);
            context->Clear(0x100, 0, 1.0f, 0);  // stored as 0, the far plane
            if (depthOnly)
            {
                context->SetVertexBuffer(0, surface, 0, layout);
                effects->SetTechnique(0);
                EXPECT_TRUE(terrainDepth->Apply());
                context->Draw(6, 1);
            }
            uint32_t sortClass = 0;
            while (sortClass < pass->BucketCapacity() && !pass->Bucket(sortClass))
                ++sortClass;
            const frAtlasPass atlasPass = frAtlasModelRenderer::ScenePass(*pass, sortClass);
            EXPECT_NE(renderer.BuildDrawList(v, atlasPass, context), 0u);
            const uint64_t before = renderer.DrawCalls();
            renderer.DrawPass(v, atlasPass, context);
            out.draws = renderer.DrawCalls() - before;
            renderer.EndView(context);
            sourceBinder.Clear(rc);
            context->SetRenderTarget(0, nullptr);
            fRenderTexture native(device, AtlasVulkanTest::kR32f, w, h, kf3dTexture_UnorderedAccess, 1);
            fDepthResolveTargetBinder binder(device, &native);
            binder.SetHiZTargets(&pool, linearName, hiZName);
            binder.SetCamera(&resolveCamera);
            binder.Prepare();
            binder.Resolve(rc, &sourceBinder);
            out.depth = readFloats(native.Texture());
            out.linear = readFloats(pool.GetHandle(linearName).GetTexture());
            f3dLockedRect r = colour->Lock(0);
            for (uint32_t y = 0; r.data && y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    out.colour.push_back(AtlasVulkanTest::ReadRed(r, x, y));
            if (r.data)
                colour->Unlock();
            return out;
        };
        const Resolved pre = drawAndResolve(&prePass, depthPass, true);
        const Resolved main = drawAndResolve(&view, scene.main.get(), false);
        EXPECT_EQ(pre.draws, 3u);
        EXPECT_EQ(main.draws, 3u);
        ASSERT_EQ(pre.depth.size(), size_t(w) * h);
        ASSERT_EQ(pre.linear.size(), size_t(w) * h);
        ASSERT_EQ(main.depth.size(), size_t(w) * h);
        const auto at = [&](const std::vector<float>& image, float x) { return image[size_t(h / 2) * w + uint32_t((x + 1.0f) * 0.5f * float(w))]; };
        const auto linearOf = [](float z) { return 1.0f / (z * (1.0f / 0.5f - 1.0f / 100.0f) + 1.0f / 100.0f); };
        const float kerbDepth = at(main.depth, 0.6f);
        EXPECT_GT(kerbDepth, 0.2f) << "the kerb lies in front of the surface";
        const struct
        {
            float x, depth;
        } kCases[] = {{-0.6f, 0.5f}, {0.0f, 0.7f}, {0.6f, kerbDepth}, {-0.95f, 0.2f}, {-0.3f, 0.2f}, {0.95f, 0.2f}};
        for (const auto& c : kCases)
        {
            EXPECT_NEAR(at(pre.depth, c.x), c.depth, 1e-5f) << "x " << c.x;
            EXPECT_NEAR(at(pre.linear, c.x), linearOf(c.depth), 2e-3f * linearOf(c.depth)) << "x " << c.x;
        }
        // Where a piece is, its depth is the main pass's to the bit; no colour is written.
        uint32_t pieces = 0, mismatched = 0, coloured = 0;
        for (size_t i = 0; i < pre.depth.size(); ++i)
        {
            if (main.depth[i] != 0.0f)
            {
                ++pieces;
                mismatched += pre.depth[i] != main.depth[i] ? 1u : 0u;
            }
            coloured += pre.colour[i] != 0.0f ? 1u : 0u;
        }
        EXPECT_GT(pieces, 60u) << "the two blocks and the kerb";
        EXPECT_EQ(mismatched, 0u);
        EXPECT_EQ(coloured, 0u);
        {
            // Through a camera's own (reversed) projection, as the park's views draw: a camera 2 m
            // in front of the block at x -0.6, looking at it along +z, with the resolve's near and
            // far planes. The block's linear depth is those 2 m (in front of the surface's 2.46);
            // a draw that stored depth reversed twice would read about 0.66 m.
            frCamera& c = prePass.camera;
            c = frCamera();
            c.Transform.row[0] = fVector4(1.0f, 0.0f, 0.0f, 0.0f);
            c.Transform.row[1] = fVector4(0.0f, 1.0f, 0.0f, 0.0f);
            c.Transform.row[2] = fVector4(0.0f, 0.0f, 1.0f, 0.0f);
            c.Transform.row[3] = fVector4(-0.6f, 0.0f, -2.0f, 1.0f);
            c.FOVY = 0.5f, c.AspectRatio = float(w) / float(h), c.ZNear = 0.5f, c.ZFar = 100.0f;
            c.DirtyFlags = frCamera::DirtyAll;
            const Resolved seen = drawAndResolve(&prePass, depthPass, true);
            ASSERT_EQ(seen.linear.size(), size_t(w) * h);
            EXPECT_NEAR(seen.linear[size_t(h / 2) * w + w / 2], 2.0f, 0.04f) << "the block's distance";
            EXPECT_NEAR(seen.linear[0], linearOf(0.2f), 2e-3f * linearOf(0.2f)) << "the surface beside it";
        }
        colour->Release();
        surface->Release();
        layout->Release();
        renderer.ResetLists();
        transforms->Release();
    }
    device->ImmediateContext()->UnbindAll();
    models.Unload();
}
// A shadow cascade's draws: the pieces' shadow-write forms draw depth alone (no colour target is
// bound) into a tile of the depth target through the tile's viewport, with the cascade's biased
// rasteriser state pushing every depth away from the light; outside the tile the clear stays.
TEST_F(AtlasMainPassVulkan, TheShadowPassDrawsThePiecesDepthsAloneIntoATileWithTheCascadesBias)
{
    ModelSetStages models;
    std::string error;
    ASSERT_TRUE(models.Take(MainPassTestModels(), &error)) << error;
    ASSERT_TRUE(models.LoadAll());
    const uint16_t w = 64, h = 32;
    constexpr uint8_t kDepth32f = 86, kRg32f = 11;
    {
        fRenderSettings settings = SceneTestSettings(device, effects);
        settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
        ScenePipeline scene(settings);
        fRenderContext* rc = scene.pipeline.GetRenderContext();
        f3dContext* context = rc->DeviceContext();
        ASSERT_NE(context, nullptr);
        fRenderPass* shadowPass = scene.pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kShadowPass);
        ASSERT_NE(shadowPass, nullptr);
        fRenderViewContext viewContext(scene.pipeline.GetContextRegistry());
        fRenderView cascade(&scene.pipeline, 11, &viewContext, shadowPass);
        // Stored depth 0.5 + z / 100 (reversed: nearer the light is larger).
        SetFlatViewProjection({&cascade});
        uint32_t masks[512];
        for (uint32_t& m : masks)
            m = viewContext.Bit();
        frAtlasGlobalEffectParameters parameters(scene.pipeline.GlobalState()->GlobalEffect());
        frAtlasModelRenderer renderer(&scene.pipeline, &parameters, masks);
        ExtrusionAtlasDraws extrusions(renderer);
        frAtlasMainPassMaterial modelProgram(&scene.pipeline, "AtlasModel", 1, kStone);
        frAtlasMainPassMaterial extrusionProgram(&scene.pipeline, "Extrusion", 2, kGrey);
        const frAtlasMaterial* modelMaterials[1] = {modelProgram.Material()};
        const frAtlasMaterial* extrusionMaterials[1] = {extrusionProgram.Material()};
        ASSERT_TRUE(modelMaterials[0] && extrusionMaterials[0]);
        f3dBuffer* transforms = KerbFrames(device);
        ASSERT_NE(transforms, nullptr);
        frAtlasShaderBindings kerbBindings(&parameters);
        kerbBindings.Set(0, transforms, ExtrusionManager::kTransformParameter);
        const float blocks[2][7] = {{-0.6f, 0, 0, 0, 0, 0, 1}, {0.0f, 0, 20.0f, 0, 0, 0, 1}};
        DrawBlocksAndKerb(renderer, extrusions, models, {modelMaterials, modelMaterials}, extrusionMaterials, blocks, kerbBindings);

        fRenderTargetPool pool(device);
        const SymbolHandle linearName = pool.DeclareTarget("LinearDepth", w, h, AtlasVulkanTest::kR32f, kf3dTexture_UnorderedAccess, 1, 0, 1);
        const SymbolHandle hiZName = pool.DeclareTarget("HiZ", w / 2, h / 2, kRg32f, kf3dTexture_UnorderedAccess, 1, 0, 1);
        frCamera resolveCamera;
        resolveCamera.ZNear = 0.5f;
        resolveCamera.ZFar = 100.0f;
        // The right half's top quarter is the tile; the draw covers it as it would the target.
        const f3dViewportDesc tile = {32, 0, 32, 16, 0.0f, 1.0f};
        const auto drawTile = [&](float depthBias, float slopeBias) {
            fRenderTexture source(device, kDepth32f, w, h, kf3dTexture_DepthStencil | kf3dTexture_ShaderResource, 1);
            fDepthTargetBinder sourceBinder(&source);
            context->SetRenderTarget(0, nullptr);
            sourceBinder.Apply(rc);
            context->Clear(0x100, 0, 1.0f, 0);  // stored as 0, the far end
            f3dRasterizerDesc desc = {};
            desc.fillMode = 2;
            desc.depthBias = depthBias;
            desc.slopeScaledDepthBias = slopeBias;
            desc.depthClip = 1;
            f3dRasterizerState* state = device->GetRasterizerState(desc);
            context->SetViewport(&tile);
            context->SetRasterizerState(state);
            uint32_t sortClass = 0;
            while (sortClass < shadowPass->BucketCapacity() && !shadowPass->Bucket(sortClass))
                ++sortClass;
            const frAtlasPass atlasPass = frAtlasModelRenderer::ScenePass(*shadowPass, sortClass);
            EXPECT_NE(renderer.BuildDrawList(&cascade, atlasPass, context), 0u);
            const uint64_t before = renderer.DrawCalls();
            renderer.DrawPass(&cascade, atlasPass, context);
            EXPECT_EQ(renderer.DrawCalls() - before, 3u);
            renderer.EndView(context);
            EXPECT_EQ(context->RasterizerState(), state) << "the shadow-write programs keep the cascade's state";
            context->SetRasterizerState(nullptr);
            state->Release();
            sourceBinder.Clear(rc);
            fRenderTexture native(device, AtlasVulkanTest::kR32f, w, h, kf3dTexture_UnorderedAccess, 1);
            fDepthResolveTargetBinder binder(device, &native);
            binder.SetHiZTargets(&pool, linearName, hiZName);
            binder.SetCamera(&resolveCamera);
            binder.Prepare();
            binder.Resolve(rc, &sourceBinder);
            std::vector<float> out;
            f3dView* v = native.Texture()->GetRenderTargetView(0, 0);
            f3dLockedRect r = v->Lock(0);
            for (uint32_t y = 0; r.data && y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    float value;
                    std::memcpy(&value, static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
                    out.push_back(value);
                }
            if (r.data)
                v->Unlock();
            return out;
        };
        const std::vector<float> plain = drawTile(0.0f, 0.0f);
        const std::vector<float> biased = drawTile(0.001f, 0.0f);
        ASSERT_EQ(plain.size(), size_t(w) * h);
        ASSERT_EQ(biased.size(), size_t(w) * h);
        // The block at x -0.6 (stored depth 0.5) lands at tile column 32 + 0.2 * 32 = 38.4, the
        // one at z 20 (stored 0.7) at 48; rows of the tile's middle.
        const auto at = [&](const std::vector<float>& image, uint32_t x, uint32_t y) { return image[size_t(y) * w + x]; };
        EXPECT_NEAR(at(plain, 38, 8), 0.5f, 1e-5f);
        EXPECT_NEAR(at(plain, 48, 8), 0.7f, 1e-5f);
        uint32_t inside = 0, outside = 0, pushed = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const float p = at(plain, x, y), b = at(biased, x, y);
                const bool inTile = x >= 32 && y < 16;
                if (!inTile)
                {
                    outside += p != 0.0f || b != 0.0f ? 1u : 0u;
                    continue;
                }
                if (p == 0.0f)
                    continue;
                ++inside;
                // A D3D depth bias of -16777 units: about 0.001 of the range nearer the far end.
                pushed += b < p && b > p - 0.002f ? 1u : 0u;
            }
        EXPECT_GT(inside, 20u) << "the two blocks and the kerb, at half the scale";
        EXPECT_EQ(pushed, inside);
        EXPECT_EQ(outside, 0u);
        renderer.ResetLists();
        transforms->Release();
    }
    device->ImmediateContext()->UnbindAll();
    models.Unload();
}

// The sun's reflective shadow pass (a cascade of lighting complexity 2): the blocks and the kerb
// draw their reflective shadow-write forms, each record with its own surface, into the three
// reflective maps as the directional shadow node creates them: the stored depth in the first (0
// where nothing lies, which the light propagation volume's injection skips), the world normal
// signed in the second, the unlit surface colour in the third; the terrain's programs have
// theirs too under the materials' effect names.
TEST_F(AtlasMainPassVulkan, TheReflectiveShadowPassWritesThePiecesDepthNormalAndSurfaceIntoTheMaps)
{
    ModelSetStages models;
    std::string error;
    ASSERT_TRUE(models.Take(MainPassTestModels(), &error)) << error;
    ASSERT_TRUE(models.LoadAll());
    const uint16_t w = 64, h = 16;
    constexpr uint8_t kDepth32f = 86, kNormal8s = 36, kAlbedo8 = 37;
    constexpr uint16_t kMapFlags = 0x0106;  // the directional shadow node's reflective maps'
    {
        fRenderSettings settings = SceneTestSettings(device, effects);
        settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
        ScenePipeline scene(settings);
        fRenderContext* rc = scene.pipeline.GetRenderContext();
        f3dContext* context = rc->DeviceContext();
        ASSERT_NE(context, nullptr);
        fRenderPass* reflectivePass = scene.pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kReflectiveShadowPass);
        ASSERT_NE(reflectivePass, nullptr);
        {
            bool notDrawn = true;
            SymbolTable* symbols = SymbolTable::Global();
            for (const char* surface : {"Terrain", "PathSurface", "TerrainSkirt"})
            {
                f3dxEffect* form = reflectivePass->FindEffect(scene.pipeline.GlobalState()->EffectTable(), &notDrawn,
                                                              symbols->Find(surface, symbols->Hash(surface)));
                ASSERT_NE(form, nullptr) << surface;
                EXPECT_EQ(std::string(form->Definition()->Name()), std::string(surface) + "ReflectiveShadowWrite");
                EXPECT_NE(form->FindParameter("t_image", false), nullptr) << surface << " samples its surface";
            }
        }
        fRenderViewContext viewContext(scene.pipeline.GetContextRegistry());
        fRenderView cascade(&scene.pipeline, 11, &viewContext, reflectivePass);
        SetFlatViewProjection({&cascade});
        uint32_t masks[512];
        for (uint32_t& m : masks)
            m = viewContext.Bit();
        frAtlasGlobalEffectParameters parameters(scene.pipeline.GlobalState()->GlobalEffect());
        frAtlasModelRenderer renderer(&scene.pipeline, &parameters, masks);
        ExtrusionAtlasDraws extrusions(renderer);
        frAtlasMainPassMaterial modelProgram(&scene.pipeline, "AtlasModel", 1, kStone);
        frAtlasMainPassMaterial extrusionProgram(&scene.pipeline, "Extrusion", 2, kGrey);
        // The second block shows a texture of its own (0xAARRGGBB), which its record's
        // reflective form samples.
        const uint32_t ownTexel = 0xFFE63319u;
        const f3dTextureInitData ownInit{&ownTexel, 4, 4};
        f3dTexture* own = device->CreateTexture2D(74, 1, 1, 1, 0, 0, 1, &ownInit);  // B8G8R8A8
        ASSERT_NE(own, nullptr);
        const frAtlasMaterial* modelMaterials[1] = {modelProgram.Material()};
        const frAtlasMaterial* ownMaterials[1] = {modelProgram.MaterialWithImage(own)};
        const frAtlasMaterial* extrusionMaterials[1] = {extrusionProgram.Material()};
        ASSERT_TRUE(modelMaterials[0] && ownMaterials[0] && extrusionMaterials[0]);
        for (const frAtlasMaterial* m : {modelMaterials[0], ownMaterials[0], extrusionMaterials[0]})
        {
            const frAtlasProgram* program = m->programs[reflectivePass->Id()];
            ASSERT_NE(program, nullptr);
            const std::string name = static_cast<f3dxEffect*>(program->effect)->Definition()->Name();
            EXPECT_TRUE(name == "AtlasModelReflectiveShadowWrite" || name == "ExtrusionReflectiveShadowWrite") << name;
        }
        EXPECT_NE(modelMaterials[0]->programs[reflectivePass->Id()]->effect, ownMaterials[0]->programs[reflectivePass->Id()]->effect)
            << "each record samples its own surface";
        f3dBuffer* transforms = KerbFrames(device);
        ASSERT_NE(transforms, nullptr);
        frAtlasShaderBindings kerbBindings(&parameters);
        kerbBindings.Set(0, transforms, ExtrusionManager::kTransformParameter);
        // The block at x -0.6 lies at stored depth 0.5, the one at x 0 (z 20) at 0.7.
        const float blocks[2][7] = {{-0.6f, 0, 0, 0, 0, 0, 1}, {0.0f, 0, 20.0f, 0, 0, 0, 1}};
        DrawBlocksAndKerb(renderer, extrusions, models, {modelMaterials, ownMaterials}, extrusionMaterials, blocks, kerbBindings);

        fRenderTexture depth(device, kDepth32f, w, h, kf3dTexture_DepthStencil | kf3dTexture_ShaderResource, 1);
        fRenderTexture maps[3] = {{device, AtlasVulkanTest::kR32f, w, h, kMapFlags, 1},
                                  {device, kNormal8s, w, h, kMapFlags, 1},
                                  {device, kAlbedo8, w, h, kMapFlags, 1}};
        fDepthTargetBinder depthBinder(&depth);
        depthBinder.Apply(rc);
        for (uint32_t i = 0; i < 3; ++i)
            context->SetRenderTarget(i, maps[i].Texture()->GetRenderTargetView(0, 0));
        context->Clear(0x100, 0, 1.0f, 0);  // stored as 0, the far end
        const float cleared[4] = {0, 0, 0, 0};
        context->ClearFloat(0x7, cleared, 0.0f, 0);
        uint32_t sortClass = 0;
        while (sortClass < reflectivePass->BucketCapacity() && !reflectivePass->Bucket(sortClass))
            ++sortClass;
        const frAtlasPass atlasPass = frAtlasModelRenderer::ScenePass(*reflectivePass, sortClass);
        EXPECT_NE(renderer.BuildDrawList(&cascade, atlasPass, context), 0u);
        const uint64_t before = renderer.DrawCalls();
        renderer.DrawPass(&cascade, atlasPass, context);
        EXPECT_EQ(renderer.DrawCalls() - before, 3u) << "the two blocks and the kerb cast";
        renderer.EndView(context);
        for (uint32_t i = 0; i < 3; ++i)
            context->SetRenderTarget(i, nullptr);
        depthBinder.Clear(rc);

        // Each map's texel at (x, y) as four floats: the normal's signed bytes over 127, the
        // colour's as the injection samples them (the map stores them sRGB-encoded).
        std::vector<std::array<float, 4>> texels[3];
        for (uint32_t m = 0; m < 3; ++m)
        {
            f3dView* v = maps[m].Texture()->GetRenderTargetView(0, 0);
            f3dLockedRect r = v->Lock(0);
            ASSERT_NE(r.data, nullptr);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const uint8_t* p = static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 4;
                    std::array<float, 4> t{};
                    if (m == 0)
                        std::memcpy(&t[0], p, 4);
                    for (uint32_t c = 0; m != 0 && c < 4; ++c)
                    {
                        const float u = float(p[c]) / 255.0f;
                        t[c] = m == 1   ? float(int8_t(p[c])) / 127.0f
                               : c == 3 ? u
                               : u <= 0.04045f ? u / 12.92f
                                               : std::pow((u + 0.055f) / 1.055f, 2.4f);
                    }
                    texels[m].push_back(t);
                }
            v->Unlock();
        }
        const auto column = [&](float x) { return uint32_t((x + 1.0f) * 0.5f * float(w)); };
        struct Expected
        {
            float x, y;
            float depth;
            float albedo[3];
        };
        // The stone default, the block's own texture, the kerb's grey; outside them nothing.
        const Expected expected[] = {{-0.6f, 0.0f, 0.5f, {0.72f, 0.68f, 0.6f}},
                                     {0.0f, 0.0f, 0.7f, {0.9f, 0.2f, 0.1f}},
                                     {0.6f, 0.0f, 0.5f, {0.6f, 0.6f, 0.62f}},
                                     {-0.95f, 0.0f, 0.0f, {0, 0, 0}},
                                     {0.6f, 0.9f, 0.0f, {0, 0, 0}}};
        for (const Expected& e : expected)
        {
            SCOPED_TRACE(testing::Message() << "at " << e.x << ", " << e.y);
            const uint32_t x = column(e.x), y = uint32_t((e.y + 1.0f) * 0.5f * float(h));
            const size_t i = size_t(y < h ? y : h - 1) * w + x;
            EXPECT_NEAR(texels[0][i][0], e.depth, 1e-5f);
            for (uint32_t c = 0; c < 3; ++c)
                EXPECT_NEAR(texels[2][i][c], e.albedo[c], 0.01f) << c;
            const std::array<float, 4>& n = texels[1][i];
            if (e.depth == 0.0f)
            {
                EXPECT_EQ(n[0] + n[1] + n[2], 0.0f) << "no surfel, no normal";
                continue;
            }
            // The flat pieces' normal along -z, the one their lit form shades with (the side the
            // main-pass case's camera at z -5 sees).
            EXPECT_NEAR(n[0], 0.0f, 0.02f);
            EXPECT_NEAR(n[1], 0.0f, 0.02f);
            EXPECT_NEAR(n[2], -1.0f, 0.02f);
        }
        renderer.ResetLists();
        transforms->Release();
        own->Release();
    }
    device->ImmediateContext()->UnbindAll();
    models.Unload();
}
#endif

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_GLOBAL_EFFECTS) && defined(KESTRO_TEST_ATLAS_MODEL_VS) && \
    defined(KESTRO_TEST_ATLAS_MODEL_PS)
namespace
{
// Every camera of the view set looking straight down from height over (x, 0): x right, world z
// up the image.
void LookStraightDown(fRenderViewContext& viewSet, float x, float height, float fovY)
{
    for (frCamera& c : viewSet.cameras)
    {
        c.Transform.row[0] = fVector4(1.0f, 0.0f, 0.0f, 0.0f);
        c.Transform.row[1] = fVector4(0.0f, 0.0f, 1.0f, 0.0f);
        c.Transform.row[2] = fVector4(0.0f, -1.0f, 0.0f, 0.0f);
        c.Transform.row[3] = fVector4(x, height, 0.0f, 1.0f);
        c.FOVY = fovY, c.AspectRatio = 1.0f, c.ZNear = 0.5f, c.ZFar = 100.0f;
        c.DirtyFlags = frCamera::DirtyAll;
        c.UpdateViewProjection();
    }
}

// A closed box standing on its local origin's plane (y 0 to `height`), its footprint off the
// origin (x from x0 to x1, z from z0 to z1): twelve triangles, wound as they come.
Model2SetWriter::Description StandingBoxModel(float x0, float x1, float z0, float z1, float height)
{
    namespace W = Model2SetWriter;
    W::Description d;
    W::Model m;
    m.name = "Box";
    m.radius = 2.0f;
    m.materials = {{"Stone", 0}};
    W::Geometry g;
    for (int c = 0; c < 8; ++c)
        g.positions.insert(g.positions.end(), {c & 1 ? x1 : x0, c & 2 ? height : 0.0f, c & 4 ? z1 : z0});
    // Corner c has x1 for bit 0, the top for bit 1, z1 for bit 2.
    g.indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3, 2, 3, 7, 2, 7, 6, 0, 4, 5, 0, 5, 1};
    m.meshes.push_back(W::AddGeometry(d, 0, g));
    m.meshRefs.push_back({0, 0});
    m.levels.push_back({10000.0f, 0, 1, 0, 0});
    d.models.push_back(m);
    return d;
}

// A renderer of shadow casters whose technique sets its own rasteriser state (a steep slope bias,
// as foliage takes) for its draws; it has something in every bucket of the shadow passes.
class OwnRasterizerRenderer final : public fRenderer
{
public:
    OwnRasterizerRenderer(fRenderPipeline* pipeline, f3dDevice* device) : fRenderer(pipeline)
    {
        f3dRasterizerDesc desc = {};
        desc.fillMode = 2;
        desc.cullMode = 0;
        desc.slopeScaledDepthBias = 60.0f;
        desc.depthClip = 1;
        m_state = device->GetRasterizerState(desc);
    }
    ~OwnRasterizerRenderer() override
    {
        if (m_state)
            m_state->Release();
    }
    void FrameSetup() override {}
    void FrameUpdate(uint32_t) override {}
    void FramePresent(uint32_t) override {}
    void EndRender() override {}
    uint32_t CollectDraws(fRenderView*, fRenderPass* pass, fRenderContext*) override
    {
        uint32_t bits = 0;
        for (uint32_t i = 0; pass && (pass->Kind() & fRenderPass::kShadow) && i < pass->BucketCapacity(); ++i)
            if (fRenderPassBucket* b = pass->Bucket(i))
                bits |= b->Bit();
        return bits;
    }
    void DrawBucket(fRenderView*, fRenderPass*, fRenderPassBucket*, fRenderContext* context) override
    {
        if (f3dContext* dc = context->DeviceContext())
            dc->SetRasterizerState(m_state);
        ++buckets;
    }
    bool Made() const { return m_state != nullptr; }
    uint64_t buckets = 0;

private:
    f3dRasterizerState* m_state = nullptr;
};

// A caster of the end-to-end shadow case: its model set, its placement (position, then the
// orientation x, y, z, w) and its local box (a flat one has no thickness along one axis).
struct ShadowCaster
{
    const char* name;
    Model2SetWriter::Description models;
    float placement[7];
    float lo[3], hi[3];
};

// Whether the ray from world point p along d (any length) meets the caster's local box: p and d
// taken into the model's frame by the conjugate orientation, then the slabs.
bool RayMeetsCaster(const ShadowCaster& c, const float p[3], const float d[3])
{
    const float x = -c.placement[3], y = -c.placement[4], z = -c.placement[5], w = c.placement[6];
    const auto rotate = [&](const float v[3], float out[3]) {
        const float tx = 2 * (y * v[2] - z * v[1]), ty = 2 * (z * v[0] - x * v[2]), tz = 2 * (x * v[1] - y * v[0]);
        out[0] = v[0] + w * tx + (y * tz - z * ty);
        out[1] = v[1] + w * ty + (z * tx - x * tz);
        out[2] = v[2] + w * tz + (x * ty - y * tx);
    };
    const float rel[3] = {p[0] - c.placement[0], p[1] - c.placement[1], p[2] - c.placement[2]};
    float o[3], v[3];
    rotate(rel, o);
    rotate(d, v);
    float t0 = 0.0f, t1 = 1e9f;
    for (int a = 0; a < 3; ++a)
    {
        const float lo = c.lo[a] - 1e-4f, hi = c.hi[a] + 1e-4f;
        if (std::fabs(v[a]) < 1e-9f)
        {
            if (o[a] < lo || o[a] > hi)
                return false;
            continue;
        }
        float a0 = (lo - o[a]) / v[a], a1 = (hi - o[a]) / v[a];
        if (a0 > a1)
            std::swap(a0, a1);
        t0 = std::max(t0, a0);
        t1 = std::min(t1, a1);
    }
    return t0 <= t1;
}
// A sun above the scene and its directional shadow node over the view set, in 128-texel cascades.
struct SmallCascadeSun
{
    SmallCascadeSun(ScenePipeline& scene, f3dDevice* device, fRenderViewContext& viewSet, int32_t slot, uint32_t mode)
    {
        const float L[3] = {0.3f / 1.0677f, -1.0f / 1.0677f, 0.2f / 1.0677f};
        std::copy(L, L + 3, light.direction);
        light.shadows[slot] = &block;
        DirectionalShadowSetup setup;
        setup.pipeline = &scene.pipeline;
        setup.device = device;
        setup.cameraSet = &viewSet;
        setup.light = &light;
        setup.cascades = &block;
        setup.mode = mode;
        node = std::make_unique<fRenderDirectionalShadowNode>(setup);
        DirectionalShadowSettings small;
        small.resolution = 128;
        node->ApplySettings(small);
    }
    fRenderDirectionalLight light;
    fRenderShadowCascades block;
    std::unique_ptr<fRenderDirectionalShadowNode> node;
};
} // namespace

// The sun's shadow of a placed model end to end: the directional shadow node fits its cascades to
// a view looking down at flat ground, its cascade views draw the model's shadow-write program into
// the depth atlas, and the view's shadow collection compares the ground's depth with it. The
// collected shadow falls where a ray from the ground towards the sun meets the model, within 2
// pixels: a square 0.3 m across lying flat 1 m up, and a box standing on the ground whose footprint
// lies off its origin, turned about the vertical (its shadow starts at its foot on the sun's far
// side, and a box drawn turned the other way, mirrored or with its depths reversed casts elsewhere).
TEST_F(AtlasMainPassVulkan, APlacedModelsShadowIsCollectedWhereTheSunsRayFromTheGroundMeetsIt)
{
    constexpr uint32_t kW = 64, kH = 64;
    constexpr float kHeight = 3.0f, kFov = 1.0f;
    // 50 degrees about the vertical: (0, sin 25, 0, cos 25).
    const ShadowCaster casters[] = {
        {"flat square", MainPassTestModels(), {0.2f, 1.0f, -0.1f, 0.70710678f, 0.0f, 0.0f, 0.70710678f}, {-0.15f, -0.15f, 0.0f},
         {0.15f, 0.15f, 0.0f}},
        {"standing box", StandingBoxModel(0.25f, 0.55f, -0.1f, 0.2f, 1.5f), {-0.55f, 0.0f, 0.3f, 0.0f, 0.42261826f, 0.0f, 0.90630779f},
         {0.25f, 0.0f, -0.1f}, {0.55f, 1.5f, 0.2f}},
    };
    for (const ShadowCaster& caster : casters)
    {
        SCOPED_TRACE(caster.name);
        ModelSetStages models;
        std::string error;
        ASSERT_TRUE(models.Take(caster.models, &error)) << error;
        ASSERT_TRUE(models.LoadAll());
        {
            fRenderSettings settings = SceneTestSettings(device, effects);
            settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
            ScenePipeline scene(settings);
            fRenderViewContext viewSet(scene.pipeline.GetContextRegistry());
            LookStraightDown(viewSet, 0.0f, kHeight, kFov);
            const int32_t slot = viewSet.BitIndex();
            ASSERT_GE(slot, 0);
            uint32_t masks[512];
            for (uint32_t& m : masks)
                m = ~0u;
            frAtlasGlobalEffectParameters parameters(scene.pipeline.GlobalState()->GlobalEffect());
            frAtlasModelRenderer renderer(&scene.pipeline, &parameters, masks);
            frAtlasMainPassMaterial modelProgram(&scene.pipeline, "AtlasModel", 1, kStone);
            const frAtlasMaterial* modelMaterials[1] = {modelProgram.Material()};
            ASSERT_NE(modelMaterials[0], nullptr);

            fRenderDirectionalLight light;
            const float L[3] = {0.3f / 1.0677f, -1.0f / 1.0677f, 0.2f / 1.0677f};  // travel, unit length
            std::copy(L, L + 3, light.direction);
            fRenderShadowCascades block;
            light.shadows[slot] = &block;
            DirectionalShadowSetup setup;
            setup.pipeline = &scene.pipeline;
            setup.device = device;
            setup.cameraSet = &viewSet;
            setup.light = &light;
            setup.cascades = &block;
            fRenderDirectionalShadowNode shadow(setup);
            ASSERT_NE(shadow.Atlas().Texture(), nullptr);

            fRenderTargetPool pool(device);
            SymbolHandle linearName = pool.DeclareTarget("MainView_LinearDepth", kW, kH, AtlasVulkanTest::kR32f,
                                                         kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess,
                                                         1, 0, 1);
            pool.LockTarget(linearName).persistent = 1;
            pool.RealiseTextures();
            {
                // Flat ground 3 m below along the view's axis at every pixel.
                f3dView* view = pool.GetRenderTargetView(pool.GetHandle(linearName).slot, 0);
                ASSERT_NE(view, nullptr);
                f3dLockedRect r = view->Lock(1);
                ASSERT_NE(r.data, nullptr);
                for (uint32_t y = 0; y < kH; ++y)
                    for (uint32_t x = 0; x < kW; ++x)
                        std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4, &kHeight, 4);
                view->Unlock();
            }
            fRenderTexture collected(device, 35, kW, kH, 130, 1);
            fRenderShadowCollectionNode collection(&scene.pipeline, nullptr, nullptr);
            collection.SetView(&pool, &viewSet, linearName, SymbolHandle());
            collection.SetFilterQuality(1);
            collection.AddLight(&light);
            collection.SetOutput(&collected);
            scene.pipeline.AddRootNode(&shadow);
            scene.pipeline.AddRootNode(&collection);

            const uint32_t seen = ~0u;
            const void* data[1] = {caster.placement};
            scene.pipeline.BeginFrame(0.02f, 1.0f, false);
            renderer.Reset();
            renderer.AddInstances(renderer.Set(0), models.Model(0), 0, modelMaterials, nullptr, data, 1, nullptr, &seen, 0x1BF);
            renderer.Prepare();
            renderer.Finish();
            scene.pipeline.BeginRender();
            scene.pipeline.ExecuteGraph(&scene.pipeline);
            scene.pipeline.EndRender();
            EXPECT_GT(renderer.LastFrameInstances(), 0u) << "the cascades drew the model";
            EXPECT_EQ(collection.lightPassFrames.load(), 1u);

            f3dView* view = collected.Texture()->GetRenderTargetView(0, 0);
            ASSERT_NE(view, nullptr);
            f3dLockedRect r = view->Lock(0);
            ASSERT_NE(r.data, nullptr);
            std::vector<uint8_t> gpu(size_t(kW) * kH), cpu(size_t(kW) * kH);
            const float t = std::tan(kFov * 0.5f);
            const float towardsSun[3] = {-L[0], -L[1], -L[2]};
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x)
                {
                    gpu[size_t(y) * kW + x] = static_cast<const uint8_t*>(r.data)[y * r.rowPitch + x * 4] < 128 ? 1 : 0;
                    // The ground point of the pixel's centre and its ray to the sun.
                    const float ground[3] = {kHeight * (2.0f * (float(x) + 0.5f) / float(kW) - 1.0f) * t, 0.0f,
                                             kHeight * (1.0f - 2.0f * (float(y) + 0.5f) / float(kH)) * t};
                    cpu[size_t(y) * kW + x] = RayMeetsCaster(caster, ground, towardsSun) ? 1 : 0;
                }
            view->Unlock();
            view->Release();
            uint32_t shadowed = 0, lit = 0, far = 0, expected = 0;
            for (int y = 0; y < int(kH); ++y)
                for (int x = 0; x < int(kW); ++x)
                {
                    const uint8_t g = gpu[size_t(y) * kW + x];
                    shadowed += g, lit += 1 - g, expected += cpu[size_t(y) * kW + x];
                    if (g == cpu[size_t(y) * kW + x])
                        continue;
                    // A disagreement must lie within 2 pixels of where the model's shadow has that value.
                    bool near = false;
                    for (int dy = -2; dy <= 2 && !near; ++dy)
                        for (int dx = -2; dx <= 2 && !near; ++dx)
                        {
                            const int u = std::clamp(x + dx, 0, int(kW) - 1), v = std::clamp(y + dy, 0, int(kH) - 1);
                            near = cpu[size_t(v) * kW + u] == g;
                        }
                    far += near ? 0u : 1u;
                }
            EXPECT_EQ(far, 0u) << "shadowed " << shadowed << " lit " << lit << " expected " << expected;
            EXPECT_GT(shadowed, 16u);
            EXPECT_GT(lit, kW * kH / 2);
            scene.pipeline.DetachNode(&collection);
            scene.pipeline.DetachNode(&shadow);
            collection.SetOutput(nullptr);
            collected.Release();
            linearName.Release();
            renderer.ResetLists();
        }
        device->ImmediateContext()->UnbindAll();
        models.Unload();
    }
}
// The shadow cascades keep the static casters' depth between frames: a box on a renderer whose
// draws count as static casters, a flat square on one whose draws do not. Every frame's atlas
// holds the same bits as a frame that draws every caster into it directly, whether the kept depth
// served it, a static caster was edited (the revision moved) or the cascades' fit moved with the
// view; and the square's shadow follows it while the box's depth is kept. Mode 1's reflective
// maps, kept beside the depth, hold the same bits too.
TEST_F(AtlasMainPassVulkan, KeptStaticCasterDepthLeavesTheAtlasAsDrawingEveryCaster)
{
    ModelSetStages boxModels, squareModels;
    std::string error;
    ASSERT_TRUE(boxModels.Take(StandingBoxModel(0.25f, 0.55f, -0.1f, 0.2f, 1.5f), &error)) << error;
    ASSERT_TRUE(squareModels.Take(MainPassTestModels(), &error)) << error;
    ASSERT_TRUE(boxModels.LoadAll());
    ASSERT_TRUE(squareModels.LoadAll());
    for (const uint32_t mode : {0u, 1u})
    {
        SCOPED_TRACE(mode);
        {
            fRenderSettings settings = SceneTestSettings(device, effects);
            settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
            ScenePipeline scene(settings);
            fRenderViewContext viewSet(scene.pipeline.GetContextRegistry());
            LookStraightDown(viewSet, 0.0f, 3.0f, 1.0f);
            const int32_t slot = viewSet.BitIndex();
            ASSERT_GE(slot, 0);
            uint32_t masks[512];
            for (uint32_t& m : masks)
                m = ~0u;
            frAtlasGlobalEffectParameters parameters(scene.pipeline.GlobalState()->GlobalEffect());
            frAtlasModelRenderer statics(&scene.pipeline, &parameters, masks);
            frAtlasModelRenderer movers(&scene.pipeline, &parameters, masks);
            std::atomic<uint64_t> revision{0};
            frAtlasMainPassMaterial modelProgram(&scene.pipeline, "AtlasModel", 1, kStone);
            const frAtlasMaterial* materials[1] = {modelProgram.Material()};
            ASSERT_NE(materials[0], nullptr);

            SmallCascadeSun sun(scene, device, viewSet, slot, mode);
            fRenderDirectionalShadowNode& shadow = *sun.node;
            ASSERT_NE(shadow.Atlas().Texture(), nullptr);
            scene.pipeline.AddRootNode(&shadow);

            float box[7] = {-0.55f, 0.0f, 0.3f, 0.0f, 0.42261826f, 0.0f, 0.90630779f};
            const uint32_t seen = ~0u;
            // One frame with the square at x; keep false draws every caster straight into the atlas.
            // The atlas's bytes after it.
            const auto frame = [&](float squareX, bool keep) {
                statics.staticCasterRevision = keep ? &revision : nullptr;
                const float square[7] = {squareX, 1.0f, -0.1f, 0.70710678f, 0.0f, 0.0f, 0.70710678f};
                const void* boxData[1] = {box};
                const void* squareData[1] = {square};
                scene.pipeline.BeginFrame(0.02f, 1.0f, false);
                statics.Reset();
                statics.AddInstances(statics.Set(0), boxModels.Model(0), 0, materials, nullptr, boxData, 1, nullptr, &seen, 0x1BF);
                statics.Prepare();
                statics.Finish();
                movers.Reset();
                movers.AddInstances(movers.Set(0), squareModels.Model(0), 0, materials, nullptr, squareData, 1, nullptr, &seen, 0x1BF);
                movers.Prepare();
                movers.Finish();
                scene.pipeline.BeginRender();
                scene.pipeline.ExecuteGraph(&scene.pipeline);
                scene.pipeline.EndRender();
                EXPECT_EQ(shadow.KeepsStaticCasters(), keep);
                // Every format here has four-byte texels: the atlas's depth, then mode 1's maps.
                std::vector<uint8_t> bytes;
                std::vector<fRenderTexture*> images = {&shadow.Atlas()};
                for (uint32_t m = 0; mode == 1 && m < fRenderDirectionalShadowNode::kReflectiveMaps; ++m)
                    images.push_back(&shadow.ReflectiveMap(m));
                for (fRenderTexture* image : images)
                {
                    f3dView* view = image->Texture()->GetRenderTargetView(0, 0);
                    if (!view)
                        return std::vector<uint8_t>();
                    f3dLockedRect r = view->Lock(0);
                    const uint32_t w = image->Texture()->Width(), h = image->Texture()->Height();
                    for (uint32_t y = 0; r.data && y < h; ++y)
                        bytes.insert(bytes.end(), static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch,
                                     static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch + size_t(w) * 4);
                    if (r.data)
                        view->Unlock();
                    view->Release();
                }
                return bytes;
            };
            const auto far = [](const std::vector<uint8_t>& a) {
                return std::count(a.begin(), a.end(), a.empty() ? uint8_t(0) : a.front()) == std::ptrdiff_t(a.size());
            };
            const ShadowCasterCache& cache = shadow.CasterCacheState();

            const std::vector<uint8_t> filled = frame(0.2f, true);
            ASSERT_FALSE(filled.empty()) << "the atlas reads back";
            EXPECT_FALSE(far(filled)) << "the casters drew";
            EXPECT_EQ(cache.Refills(), 4u);
            EXPECT_EQ(filled, frame(0.2f, false)) << "first fill";

            const std::vector<uint8_t> kept = frame(-0.3f, true);
            EXPECT_EQ(cache.Hits(), 4u);
            EXPECT_EQ(cache.Refills(), 4u);
            EXPECT_NE(kept, filled) << "the square's shadow moved with it";
            EXPECT_EQ(kept, frame(-0.3f, false)) << "kept box depth, square drawn over it";

            box[0] = -0.45f;
            revision.fetch_add(1);
            const std::vector<uint8_t> edited = frame(-0.3f, true);
            EXPECT_EQ(cache.Refills(), 8u) << "a static caster's edit refills every cascade";
            EXPECT_NE(edited, kept);
            EXPECT_EQ(edited, frame(-0.3f, false)) << "after the edit";

            LookStraightDown(viewSet, 0.35f, 3.0f, 1.0f);
            const std::vector<uint8_t> moved = frame(-0.3f, true);
            EXPECT_GT(cache.Refills(), 8u) << "the fit moved with the view";
            EXPECT_EQ(moved, frame(-0.3f, false)) << "after the fit moved";
            EXPECT_EQ(frame(-0.3f, true), moved) << "kept again at the new fit";

            scene.pipeline.DetachNode(&shadow);
            statics.ResetLists();
            movers.ResetLists();
        }
        device->ImmediateContext()->UnbindAll();
    }
    boxModels.Unload();
    squareModels.Unload();
}
// A renderer whose technique sets its own rasteriser state for its draws leaves the cascade's
// state to the renderers after it: a static caster's depth in the atlas is the same whether that
// renderer draws before or after the static casters' renderer, with the kept depth or without.
TEST_F(AtlasMainPassVulkan, AnotherRenderersOwnRasteriserStateLeavesTheStaticCastersDepth)
{
    ModelSetStages boxModels;
    std::string error;
    ASSERT_TRUE(boxModels.Take(StandingBoxModel(0.25f, 0.55f, -0.1f, 0.2f, 1.5f), &error)) << error;
    ASSERT_TRUE(boxModels.LoadAll());
    for (const uint32_t mode : {0u, 1u})
    {
        SCOPED_TRACE(mode);
        std::vector<uint8_t> reference;
        for (const bool ownFirst : {false, true})
            for (const bool keep : {false, true})
            {
                SCOPED_TRACE(::testing::Message() << (ownFirst ? "own state first" : "static casters first")
                                                  << (keep ? ", kept depth" : ", every caster drawn"));
                fRenderSettings settings = SceneTestSettings(device, effects);
                settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
                ScenePipeline scene(settings);
                fRenderViewContext viewSet(scene.pipeline.GetContextRegistry());
                LookStraightDown(viewSet, 0.0f, 3.0f, 1.0f);
                const int32_t slot = viewSet.BitIndex();
                ASSERT_GE(slot, 0);
                uint32_t masks[512];
                for (uint32_t& m : masks)
                    m = ~0u;
                frAtlasGlobalEffectParameters parameters(scene.pipeline.GlobalState()->GlobalEffect());
                // The renderer table draws in slot order: the first made draws first.
                std::unique_ptr<OwnRasterizerRenderer> own;
                if (ownFirst)
                    own = std::make_unique<OwnRasterizerRenderer>(&scene.pipeline, device);
                frAtlasModelRenderer statics(&scene.pipeline, &parameters, masks);
                if (!ownFirst)
                    own = std::make_unique<OwnRasterizerRenderer>(&scene.pipeline, device);
                ASSERT_TRUE(own->Made());
                ASSERT_EQ(own->Slot() < statics.Slot(), ownFirst);
                std::atomic<uint64_t> revision{0};
                statics.staticCasterRevision = keep ? &revision : nullptr;
                frAtlasMainPassMaterial modelProgram(&scene.pipeline, "AtlasModel", 1, kStone);
                const frAtlasMaterial* materials[1] = {modelProgram.Material()};
                ASSERT_NE(materials[0], nullptr);

                SmallCascadeSun sun(scene, device, viewSet, slot, mode);
                fRenderDirectionalShadowNode& shadow = *sun.node;
                ASSERT_NE(shadow.Atlas().Texture(), nullptr);
                scene.pipeline.AddRootNode(&shadow);

                const float box[7] = {-0.55f, 0.0f, 0.3f, 0.0f, 0.42261826f, 0.0f, 0.90630779f};
                const uint32_t seen = ~0u;
                const void* boxData[1] = {box};
                // Two frames: with the kept depth the second is served from it.
                for (int f = 0; f < 2; ++f)
                {
                    scene.pipeline.BeginFrame(0.02f, 1.0f, false);
                    statics.Reset();
                    statics.AddInstances(statics.Set(0), boxModels.Model(0), 0, materials, nullptr, boxData, 1, nullptr, &seen, 0x1BF);
                    statics.Prepare();
                    statics.Finish();
                    scene.pipeline.BeginRender();
                    scene.pipeline.ExecuteGraph(&scene.pipeline);
                    scene.pipeline.EndRender();
                }
                // Either order keeps the static casters apart: the cascades draw them first.
                const bool kept = keep;
                EXPECT_EQ(shadow.KeepsStaticCasters(), kept);
                EXPECT_GT(own->buckets, 0u) << "the renderer with its own state drew in the cascades";
                EXPECT_EQ(shadow.CasterCacheState().Hits(), kept ? 4u : 0u);

                std::vector<uint8_t> bytes;
                fRenderTexture& atlas = shadow.Atlas();
                if (f3dView* view = atlas.Texture()->GetRenderTargetView(0, 0))
                {
                    f3dLockedRect r = view->Lock(0);
                    const uint32_t w = atlas.Texture()->Width(), h = atlas.Texture()->Height();
                    for (uint32_t y = 0; r.data && y < h; ++y)
                        bytes.insert(bytes.end(), static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch,
                                     static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch + size_t(w) * 4);
                    if (r.data)
                        view->Unlock();
                    view->Release();
                }
                ASSERT_FALSE(bytes.empty()) << "the atlas reads back";
                EXPECT_NE(std::count(bytes.begin(), bytes.end(), bytes.front()), std::ptrdiff_t(bytes.size())) << "the box drew";
                if (reference.empty())
                    reference = bytes;
                else
                    EXPECT_EQ(bytes, reference) << "the box's depth as drawn with the cascade's own bias";

                scene.pipeline.DetachNode(&shadow);
                statics.ResetLists();
                own.reset();
            }
        device->ImmediateContext()->UnbindAll();
    }
    boxModels.Unload();
}
// One renderer holding placed pieces and a moving one: the pieces that did not change since the
// frame before keep their depth in the cascades, the moving square draws over it every frame.
// After each kind of change to a piece (moved, hidden by its view mask, removed, given other
// materials, another level of detail) the revision moves and the atlas holds the same bits as a
// frame that draws every caster into it; a frame where only the square moved is served from the
// kept depth. A change the revision missed would leave the old piece's depth in the atlas.
TEST_F(AtlasMainPassVulkan, ARendererSplittingItsCastersKeepsTheStillPiecesDepthAndRedrawsWhatChanged)
{
    ModelSetStages boxModels, squareModels;
    std::string error;
    ASSERT_TRUE(boxModels.Take(StandingBoxModel(0.25f, 0.55f, -0.1f, 0.2f, 1.5f), &error)) << error;
    ASSERT_TRUE(squareModels.Take(MainPassTestModels(), &error)) << error;
    ASSERT_TRUE(boxModels.LoadAll());
    ASSERT_TRUE(squareModels.LoadAll());
    fRenderSettings settings = SceneTestSettings(device, effects);
    settings.path = fStringA("\\Scratch\\GlobalEffects.fxo");
    {
        ScenePipeline scene(settings);
        fRenderViewContext viewSet(scene.pipeline.GetContextRegistry());
        LookStraightDown(viewSet, 0.0f, 3.0f, 1.0f);
        const int32_t slot = viewSet.BitIndex();
        ASSERT_GE(slot, 0);
        uint32_t masks[512];
        for (uint32_t& m : masks)
            m = ~0u;
        frAtlasGlobalEffectParameters parameters(scene.pipeline.GlobalState()->GlobalEffect());
        frAtlasModelRenderer atlas(&scene.pipeline, &parameters, masks);
        atlas.KeepStaticCasters();
        const std::atomic<uint64_t>* revision = atlas.staticCasterRevision;
        ASSERT_NE(revision, nullptr);
        frAtlasMainPassMaterial stone(&scene.pipeline, "AtlasModel", 1, kStone);
        frAtlasMainPassMaterial other(&scene.pipeline, "AtlasModel", 1, 0xFF3366CCu);
        const frAtlasMaterial* stoneMaterials[1] = {stone.Material()};
        const frAtlasMaterial* otherMaterials[1] = {other.Material()};
        ASSERT_NE(stoneMaterials[0], nullptr);
        ASSERT_NE(otherMaterials[0], nullptr);

        SmallCascadeSun sun(scene, device, viewSet, slot, 0);
        fRenderDirectionalShadowNode& shadow = *sun.node;
        ASSERT_NE(shadow.Atlas().Texture(), nullptr);
        scene.pipeline.AddRootNode(&shadow);

        // The pieces: two boxes; the square moves along x every frame.
        struct Piece
        {
            float placement[7];
            uint32_t mask;
            const frAtlasMaterial* const* materials;
            uint32_t lod;
            bool submitted;
        };
        Piece pieces[2] = {{{-0.55f, 0.0f, 0.3f, 0.0f, 0.42261826f, 0.0f, 0.90630779f}, ~0u, stoneMaterials, 0, true},
                           {{0.35f, 0.0f, -0.4f, 0.0f, 0.0f, 0.0f, 1.0f}, ~0u, stoneMaterials, 0, true}};
        float squareX = 0.2f;
        // One frame; keep false draws every caster straight into the atlas. The atlas's bytes after it.
        const auto frame = [&](bool keep) {
            atlas.staticCasterRevision = keep ? revision : nullptr;
            const float square[7] = {squareX, 1.0f, -0.1f, 0.70710678f, 0.0f, 0.0f, 0.70710678f};
            const void* squareData[1] = {square};
            const uint32_t seen = ~0u;
            scene.pipeline.BeginFrame(0.02f, 1.0f, false);
            atlas.Reset();
            for (const Piece& piece : pieces)
                if (piece.submitted)
                {
                    const void* data[1] = {piece.placement};
                    atlas.AddInstances(atlas.Set(0), boxModels.Model(0), piece.lod, piece.materials, nullptr, data, 1, nullptr,
                                       &piece.mask, 0x1BF);
                }
            atlas.AddInstances(atlas.Set(0), squareModels.Model(0), 0, stoneMaterials, nullptr, squareData, 1, nullptr, &seen, 0x1BF);
            atlas.Prepare();
            atlas.Finish();
            scene.pipeline.BeginRender();
            scene.pipeline.ExecuteGraph(&scene.pipeline);
            scene.pipeline.EndRender();
            EXPECT_EQ(shadow.KeepsStaticCasters(), keep);
            std::vector<uint8_t> bytes;
            f3dView* view = shadow.Atlas().Texture()->GetRenderTargetView(0, 0);
            if (!view)
                return bytes;
            f3dLockedRect r = view->Lock(0);
            const uint32_t w = shadow.Atlas().Texture()->Width(), h = shadow.Atlas().Texture()->Height();
            for (uint32_t y = 0; r.data && y < h; ++y)
                bytes.insert(bytes.end(), static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch,
                             static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch + size_t(w) * 4);
            if (r.data)
                view->Unlock();
            view->Release();
            return bytes;
        };
        const ShadowCasterCache& cache = shadow.CasterCacheState();

        // A piece is static from its second frame on: that frame fills the kept depth again.
        ASSERT_FALSE(frame(true).empty()) << "the atlas reads back";
        squareX = -0.1f;
        frame(true);
        EXPECT_EQ(atlas.StaticSubmissions(), 2u) << "the still boxes, not the moving square";
        const uint64_t settled = revision->load();
        const uint64_t refills = cache.Refills();
        squareX = -0.3f;
        const std::vector<uint8_t> served = frame(true);
        EXPECT_EQ(revision->load(), settled) << "only the moving square changed";
        EXPECT_EQ(cache.Refills(), refills) << "every cascade served from the kept depth";
        EXPECT_EQ(served, frame(false)) << "kept boxes, square drawn over them";

        struct Change
        {
            const char* name;
            std::function<void()> apply;
        };
        const Change changes[] = {
            {"a box moved", [&] { pieces[0].placement[0] = -0.45f; }},
            {"a box hidden by its view mask", [&] { pieces[1].mask = 0; }},
            {"a box shown again", [&] { pieces[1].mask = ~0u; }},
            {"a box removed", [&] { pieces[1].submitted = false; }},
            {"a box given other materials", [&] { pieces[0].materials = otherMaterials; }},
            {"a box at another level of detail", [&] { pieces[0].lod = 1; }},
            {"a box placed again", [&] { pieces[1].submitted = true; }},
        };
        // The square takes three places in turn. A reference frame leaves it where it was, so the
        // frame after one finds it still (static): the change's frame keeps it there, so that
        // only the change can move the revision, and the frames after move it again.
        const float places[3] = {-0.3f, -0.1f, 0.2f};
        uint32_t step = 0;
        const auto moveSquare = [&] { squareX = places[++step % 3]; };
        for (const Change& change : changes)
        {
            SCOPED_TRACE(change.name);
            const uint64_t was = revision->load();
            change.apply();
            const std::vector<uint8_t> changed = frame(true);
            EXPECT_NE(revision->load(), was) << "the revision moves with the change";
            EXPECT_EQ(changed, frame(false)) << "the frame of the change";
            moveSquare();
            frame(true);
            const uint64_t again = cache.Refills();
            moveSquare();
            const std::vector<uint8_t> kept = frame(true);
            EXPECT_EQ(cache.Refills(), again) << "kept again once the piece is still";
            EXPECT_EQ(kept, frame(false)) << "served from the kept depth";
        }
        scene.pipeline.DetachNode(&shadow);
        atlas.ResetLists();
    }
    device->ImmediateContext()->UnbindAll();
    boxModels.Unload();
    squareModels.Unload();
}
#endif
