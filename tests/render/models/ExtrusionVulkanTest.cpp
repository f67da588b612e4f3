// Extrusion draws and surface batches on the Vulkan driver (lavapipe in CI) with our extrusion and
// surface shaders, read back within a tolerance, with the validation layers watching: a kerb
// stretched along a strip of three frames and its posts placed at each frame, through an
// extrusion manager and the atlas model renderer; raised surfaces filled and drawn by a surface
// material's batch, a surface outside the view left out.
#include "tests/render/models/ModelVulkanFixture.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_EXTRUSION_VS) && defined(KESTRO_TEST_EXTRUSION_PS) && \
    defined(KESTRO_TEST_SURFACE_VS) && defined(KESTRO_TEST_SURFACE_PS)
#include "render/core/material/fMaterialBinders.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dTexture.h"
#include "render/models/ExtrusionAtlasDraws.h"
#include "render/models/ExtrusionManager.h"
#include "render/models/SurfaceMaterial.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/models/frModelRenderSetup.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/models/ExtrusionTestSupport.h"
#include "tests/render/models/ModelSetTestSupport.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace f3dxFormat;
constexpr uint8_t kExtrusionTestR32f = 16;
constexpr uint32_t kExtrusionVertexKey = 0x45585456, kExtrusionPixelKey = 0x45585450;
constexpr uint32_t kSurfaceVertexKey = 0x53524656, kSurfacePixelKey = 0x53524650;
// Instance bank locations of the extrusion effect's parameters.
constexpr uint16_t kExtrusionRecords = 0, kExtrusionTransforms = 8, kExtrusionGlobal = 16, kExtrusionEnable = 80,
                   kExtrusionDrawOn = 96;

std::vector<uint8_t> ExtrusionTestBytes(const float* values, size_t count)
{
    std::vector<uint8_t> out(count * 4);
    std::memcpy(out.data(), values, out.size());
    return out;
}

// The extrusion shaders' effect: the records in vertex slot 0 and the transforms in slot 1, the
// global transform and the records' switch in the vertex stage's constants. The global transform
// starts all zero: only the manager's instance binder makes anything visible.
EffectWriter::Effect ExtrusionTestEffect()
{
    using namespace EffectWriter;
    Effect e = ModelVulkanEffect("Extrusion", "Shaders\\Extrusion.fx", 0x80, kExtrusionVertexKey, kExtrusionPixelKey,
                                 kExtrusionDrawOn);
    const uint16_t records = Location(kBankInstance, kExtrusionRecords), transforms = Location(kBankInstance, kExtrusionTransforms),
                   global = Location(kBankInstance, kExtrusionGlobal), enable = Location(kBankInstance, kExtrusionEnable);
    e.parameters.insert(e.parameters.end(), {
        {ExtrusionAtlasDraws::kBufferParameter, records, 1, 8, uint16_t(FlagsOf(kTypeBufferView, 1, 1) | kFlagUsed), {}},
        {ExtrusionManager::kTransformParameter, transforms, 1, 8, uint16_t(FlagsOf(kTypeBufferView, 1, 1) | kFlagUsed), {}},
        {ExtrusionManager::kGlobalTransformParameter, global, 1, 64, uint16_t(FlagsOf(kTypeMatrix, 4, 4) | kFlagUsed), {}},
        {ExtrusionAtlasDraws::kEnableParameter, enable, 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed), {}},
    });
    e.resourceSlots = {{records, kKindBufferView}, {transforms, kKindBufferView}};
    Stage& vertex = e.techniques[0].variants[0].vertex;
    vertex.constants = {FillOp(kFillCopy, 64, global), FillOp(kFillCopy16, 16, enable), FillOp(kFillEnd, 0, kNoLocation)};
    vertex.constantBytes = 80;
    vertex.buffers = {{ExtrusionAtlasDraws::kBufferParameter, records, 0}, {ExtrusionManager::kTransformParameter, transforms, 1}};
    return e;
}

// The surface shaders' effect: the object-to-clip matrix in the vertex stage's constants, given
// here as the view from above (x and z to the clip's x and y).
EffectWriter::Effect SurfaceTestEffect()
{
    using namespace EffectWriter;
    Effect e = ModelVulkanEffect("Surface", "Shaders\\Surface.fx", 0x60, kSurfaceVertexKey, kSurfacePixelKey, 64);
    const float fromAbove[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1};
    const uint16_t clip = Location(kBankInstance, 0);
    e.parameters.push_back(
        {"gObjectToClipMatrix", clip, 1, 64, uint16_t(FlagsOf(kTypeMatrix, 4, 4) | kFlagUsed), ExtrusionTestBytes(fromAbove, 16)});
    Stage& vertex = e.techniques[0].variants[0].vertex;
    vertex.constants = {FillOp(kFillCopy, 64, clip), FillOp(kFillEnd, 0, kNoLocation)};
    vertex.constantBytes = 64;
    return e;
}

// The kerb: a band of local z 0 to 1 (stretched between a segment's frames) at local x 0, y
// -0.1 to 0.1; the post: a square at its frame, y 0.3 to 0.5.
Model2SetWriter::Description ExtrusionTestModels()
{
    return TwoSidedQuadModels({{"Kerb", {0, -0.1f, 0, 0, 0.1f, 0, 0, 0.1f, 1, 0, -0.1f, 1}},
                               {"Post", {-0.05f, 0.3f, 0, 0.05f, 0.3f, 0, 0.05f, 0.5f, 0, -0.05f, 0.5f, 0}}},
                              "Kerb", 0.5f);
}

// Every mesh draws with the one test material; the binder writes the manager's global transform
// into the material's effect, as the material library's binding would.
class ExtrusionTestMaterials final : public ExtrusionMaterialSource
{
public:
    ExtrusionTestMaterials(const frAtlasMaterial* material, f3dxEffect* effect) : m_materials{material}, m_effect(effect) {}
    const frAtlasMaterial* const* Materials(const void*, ResourceProvider*, fMaterialParameterBinder* instanceBinder) override
    {
        if (instanceBinder && instanceBinder->Supports(m_effect))
            instanceBinder->Apply(m_effect);
        return m_materials;
    }

private:
    const frAtlasMaterial* m_materials[1];
    f3dxEffect* m_effect;
};

float ExtrusionTestPixel(const f3dLockedRect& r, uint32_t x, uint32_t y)
{
    float value;
    std::memcpy(&value, static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
    return value;
}

class ExtrusionVulkan : public AtlasVulkanFixture
{
};
} // namespace

TEST_F(ExtrusionVulkan, AKerbStretchesBetweenItsFramesAndItsPostsStandAtThem)
{
    f3dxEffect* effect = LoadModelVulkanEffect(effects, KESTRO_TEST_EXTRUSION_VS, kExtrusionVertexKey, 0x3, KESTRO_TEST_EXTRUSION_PS,
                                        kExtrusionPixelKey, ExtrusionTestEffect());
    ASSERT_NE(effect, nullptr);
    ModelSetStages models;
    models.Take(ExtrusionTestModels());
    ASSERT_TRUE(models.LoadAll());
    const uint32_t w = 64, h = 32;
    f3dContext* context = device->ImmediateContext();
    {
        ScenePipeline scene(SceneTestSettings(device, effects));
        fRenderViewContext viewContext(scene.pipeline.GetContextRegistry());
        fRenderView view(&scene.pipeline, 11, &viewContext, scene.main.get());
        uint32_t table[2 + 512] = {};
        for (uint32_t i = 0; i < 512; ++i)
            table[2 + i] = view.Bit();
        frAtlasGlobalEffectParameters parameters(effect);
        frAtlasModelRenderer renderer(&scene.pipeline, &parameters, table + 2);
        ExtrusionAtlasDraws draws(renderer);
        ASSERT_NE(draws.Set(), nullptr);

        const frAtlasProgram program{1, 0, 0x1, effect, [](void* e) { return static_cast<f3dxEffect*>(e)->Apply(); }};
        frAtlasMaterial material;
        material.programs[0] = &program;
        ExtrusionTestMaterials materials(&material, effect);
        ExtrusionManagerDesc desc;
        desc.materials = &materials;
        desc.draws = &draws;
        desc.viewMaskTable = table;
        desc.device = device;
        desc.parameters = &parameters;
        auto* manager = new ExtrusionManager(desc);
        ExtrusionRef<ExtrusionManager> handle(manager);
        {
            // Three frames along x at -0.6, 0 and 0.6; one strip through them.
            ExtrusionTransform frames[3];
            for (int i = 0; i < 3; ++i)
                frames[i] = ExtrusionTransform{{1, 0, 0, -0.6f + 0.6f * float(i), 0, 1, 0, 0, 0, 0, 1, 0}};
            ExtrusionRef<ExtrusionTransformBlock> transforms = manager->CreateTransformBlock(frames, 3);
            const ExtrusionSample samples[3] = {{0, 0.0f, 0.0f, 0.0f, ~0u}, {1, 1.0f, 0.0f, 0.5f, ~0u}, {2, 2.0f, 0.0f, 1.0f, ~0u}};
            const uint64_t run = 3;
            ExtrusionRef<ExtrusionInstanceBlock> strip = manager->CreateFilledBlock(transforms.Get(), samples, &run, 1);
            ExtrusionRef<ExtrusionMeshInstances> piece = manager->CreateMeshInstances();
            piece->Add(manager->AcquireMeshEntry(models.Model(0), 0).Get(), strip.Get());
            piece->Add(manager->AcquireMeshEntry(models.Model(1), 1).Get(), strip.Get());

            const float lo[3] = {-5, -5, -5}, hi[3] = {5, 5, 5};
            BoxCullView cull(lo, hi);
            const ExtrusionViewInfo info{&cull.volume, view.Bit(), {0, 0, -2}};
            renderer.Reset();
            manager->Update();
            manager->ScheduleFillInstanceBuffers(&info, 1);
            manager->SubmitDraws();
            manager->EndFrame();
            ASSERT_NE(manager->TransformBuffer(), nullptr);
            renderer.Prepare();
            renderer.Finish();

            const frAtlasPass pass{0, 1, 0, 1, 2, 1};
            f3dView* target = device->CreateRenderTarget(kExtrusionTestR32f, w, h, 0x6);
            ASSERT_NE(target, nullptr);
            context->SetRenderTarget(0, target);
            const float cleared[4] = {0, 0, 0, 0};
            context->ClearFloat(0x1, cleared, 0.0f, 0);
            EXPECT_EQ(renderer.BuildDrawList(&view, pass, context), 0x1u);
            renderer.DrawPass(&view, pass, context);
            renderer.EndView(context);
            context->SetRenderTarget(0, nullptr);
            f3dLockedRect r = target->Lock(0);
            ASSERT_NE(r.data, nullptr);
            auto column = [&](float clipX) { return uint32_t((clipX + 1.0f) * 0.5f * float(w)); };
            // Clip y -1 is the top row.
            auto row = [&](float clipY) { return uint32_t((1.0f - clipY) * 0.5f * float(h)); };
            // The kerb reads 1 + V, V running 0, 1, 2 over the frames.
            EXPECT_NEAR(ExtrusionTestPixel(r, column(-0.3f), row(0.0f)), 1.5f, 0.05f);
            EXPECT_NEAR(ExtrusionTestPixel(r, column(0.3f), row(0.0f)), 2.5f, 0.05f);
            // Beyond the strip's ends and above or below the band: the clear.
            EXPECT_NEAR(ExtrusionTestPixel(r, column(-0.8f), row(0.0f)), 0.0f, 0.01f);
            EXPECT_NEAR(ExtrusionTestPixel(r, column(0.3f), row(-0.6f)), 0.0f, 0.01f);
            // A post at each frame (a point record's V is 0), none between them.
            for (float x : {-0.6f, 0.0f, 0.6f})
                EXPECT_NEAR(ExtrusionTestPixel(r, column(x), row(0.4f)), 1.0f, 0.05f) << x;
            EXPECT_NEAR(ExtrusionTestPixel(r, column(0.3f), row(0.4f)), 0.0f, 0.01f);
            target->Unlock();
            target->Release();
            renderer.ResetLists();
            ExtrusionMeshInstances::Clear(piece);
        }
        handle.Reset();
        // The dead blocks still hold their transforms until the registries are processed.
        manager->ProcessPending(true);
        ASSERT_TRUE(manager->IsDead());
        ExtrusionManager::GlobalList().CollectDead();
    }
    context->UnbindAll();
    models.Unload();
    effect->Release();
}

TEST_F(ExtrusionVulkan, RaisedSurfacesDrawAtTheirHeightsAndAnUnseenOneIsLeftOut)
{
    f3dxEffect* effect = LoadModelVulkanEffect(effects, KESTRO_TEST_SURFACE_VS, kSurfaceVertexKey, 0, KESTRO_TEST_SURFACE_PS,
                                        kSurfacePixelKey, SurfaceTestEffect());
    ASSERT_NE(effect, nullptr);
    struct Vertex
    {
        float position[3];
        uint32_t normal;
        float uv[2];
        uint32_t tangent;
    };
    // Engine formats: three floats, four unsigned normalised bytes, two floats.
    const f3dVertexElementDesc elements[4] = {{6, "position", 0}, {35, "normal", 0}, {11, "texcoord", 0}, {35, "tangent", 0}};
    f3dInputLayout* layout = device->GetInputLayout(elements, 4, 1);
    ASSERT_NE(layout, nullptr);
    uint32_t table[2 + 512] = {};
    const uint32_t bit = 1u << 4;
    for (uint32_t i = 0; i < 512; ++i)
        table[2 + i] = bit;
    SurfaceMaterialDesc desc;
    desc.device = device;
    desc.viewMaskTable = table;
    auto* material = new SurfaceMaterial(desc);
    ExtrusionRef<SurfaceMaterial> handle(material);
    {
        int key = 0;
        ExtrusionRef<SurfaceGroup> group = material->CreateGroup(&key);
        const ResourceReference stone("stone.FragmentMaterial", 3);
        // Two raised squares seen by the view, at heights 2 and 3.5, and one outside it.
        const float squares[3][3] = {{-0.5f, 2.0f, 0.0f}, {0.5f, 3.5f, 0.0f}, {0.0f, 1.0f, 20.0f}};
        std::vector<ExtrusionRef<SurfaceMesh>> meshes;
        for (const auto& s : squares)
        {
            const float x = s[0], y = s[1], z = s[2], half = 0.2f;
            const Vertex v[4] = {{{x - half, y, z - half}, 0x00FE7F7Fu, {0, 0}, 0x00FE7F7Fu},
                                 {{x + half, y, z - half}, 0x00FE7F7Fu, {1, 0}, 0x00FE7F7Fu},
                                 {{x + half, y, z + half}, 0x00FE7F7Fu, {1, 1}, 0x00FE7F7Fu},
                                 {{x - half, y, z + half}, 0x00FE7F7Fu, {0, 1}, 0x00FE7F7Fu}};
            const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
            ExtrusionRef<SurfaceMesh> mesh = material->CreateSurfaceMesh(stone, group.Get(), {layout, uint32_t(sizeof(Vertex))});
            mesh->SetVertices(v, 4);
            mesh->SetIndices(indices, 12);
            mesh->boundsMin = fVector4(x - half, y, z - half, 0);
            mesh->boundsMax = fVector4(x + half, y, z + half, 0);
            material->AddSurface(group.Get(), mesh.Get());
            meshes.push_back(mesh);
        }
        SurfaceBatch* batch = meshes[0]->Batch();
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(meshes[2]->Batch(), batch);

        const float lo[3] = {-5, -5, -5}, hi[3] = {5, 5, 5};
        BoxCullView cull(lo, hi);
        const ExtrusionViewInfo info{&cull.volume, bit, {0, 10, 0}};
        material->ScheduleCullAndFill(&info, 1);
        material->EndFrame();
        ASSERT_EQ(batch->Ranges().Count(), 1u);
        EXPECT_EQ(batch->Ranges()[0].indexCount, 24u) << "the two seen squares";

        const uint32_t w = 64, h = 32;
        f3dContext* context = device->ImmediateContext();
        f3dView* target = device->CreateRenderTarget(kExtrusionTestR32f, w, h, 0x6);
        ASSERT_NE(target, nullptr);
        context->SetRenderTarget(0, target);
        const float cleared[4] = {0, 0, 0, 0};
        context->ClearFloat(0x1, cleared, 0.0f, 0);
        fRenderDrawConstants draw(nullptr, nullptr, nullptr, device, nullptr, nullptr, true, nullptr);
        ASSERT_EQ(batch->Prepare(draw), 1u);
        batch->Bind(draw);
        effect->Apply();
        EXPECT_EQ(batch->Draw(context, bit), 1u);
        batch->Unbind(draw);
        context->SetRenderTarget(0, nullptr);
        f3dLockedRect r = target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        auto column = [&](float clipX) { return uint32_t((clipX + 1.0f) * 0.5f * float(w)); };
        const uint32_t middle = h / 2;
        EXPECT_NEAR(ExtrusionTestPixel(r, column(-0.5f), middle), 2.0f, 0.01f);
        EXPECT_NEAR(ExtrusionTestPixel(r, column(0.5f), middle), 3.5f, 0.01f);
        EXPECT_NEAR(ExtrusionTestPixel(r, column(0.0f), middle), 0.0f, 0.01f) << "between them";
        target->Unlock();
        target->Release();
        context->UnbindAll();
        for (ExtrusionRef<SurfaceMesh>& mesh : meshes)
            material->RemoveSurface(group.Get(), mesh.Get());
    }
    SurfaceMaterial::DetachAndRelease(handle);
    SurfaceMaterial::GlobalList().CollectDead();
    layout->Release();
    effect->Release();
}
#endif
