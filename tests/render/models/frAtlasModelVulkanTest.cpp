// The atlas model renderer's draws on the Vulkan driver (lavapipe in CI) with our atlas shaders:
// two views draw one set's instances at the levels their biases give, read back within a
// tolerance, with the validation layers watching.
#include "tests/render/models/ModelVulkanFixture.h"

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_ATLAS_MODEL_VS) && defined(KESTRO_TEST_ATLAS_MODEL_PS)
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/models/frModelRenderSetup.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/models/ModelSetTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tools/effect_writer/EffectFileWriter.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace f3dxFormat;
constexpr uint8_t kAtlasTestR32f = 16;
// These keys tie each stage's entry in the effect description to its compiled chunk:
// AtlasTestEffect lists them in shaderKeys and the test stamps the same values on the chunks it
// writes.
constexpr uint32_t kAtlasVertexKey = 0x41544D56, kAtlasPixelKey = 0x41544D50;
// Byte offsets into the effect's 48-byte instance block. They sit 16 apart because the constant
// fill copies 16 bytes from kAtlasEnable, bytes 16 to 31, which ends just before kAtlasDrawOn at
// 32.
constexpr uint16_t kAtlasStream = 0, kAtlasEnable = 16, kAtlasDrawOn = 32;

// The atlas shaders' effect: the transform stream's buffer in vertex slot 0 and its switch in the
// vertex stage's constants.
EffectWriter::Effect AtlasTestEffect()
{
    using namespace EffectWriter;
    Effect e;
    e.name = "AtlasModel";
    e.sourcePath = "Shaders\\AtlasModel.fx";
    e.instanceSize = 0x30;
    e.definitionSize = 8;
    // The order matters: the variant refers to shaders by index, 0 for vertex and 1 for pixel, and
    // the test passes the chunks to WriteEffectFile in the same order.
    e.shaderKeys = {{kAtlasVertexKey, 0, 0, 0, 0}, {kAtlasPixelKey, 0, 0, 0, 0}};
    const int32_t one = 1;
    // The default bytes of g_enable, an int 1. The technique uses that parameter as its enable
    // switch, so it is on without the test setting anything.
    std::vector<uint8_t> on(4);
    std::memcpy(on.data(), &one, 4);
    const uint16_t stream = Location(kBankInstance, kAtlasStream), enable = Location(kBankInstance, kAtlasEnable),
                   drawOn = Location(kBankInstance, kAtlasDrawOn);
    e.parameters = {
        {"gfrAtlasModelTransformStreamData", stream, 1, 8, uint16_t(FlagsOf(kTypeBufferView, 1, 1) | kFlagUsed), {}},
        {"gfrAtlasModelTransformStreamDataEnable", enable, 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed), {}},
        {"g_enable", drawOn, 1, 4, uint16_t(FlagsOf(kTypeBool, 1, 1) | kFlagUsed), on},
    };
    e.resourceSlots = {{stream, kKindBufferView}};
    Technique t;
    t.name = "Main";
    t.enable = drawOn;
    Variant v;
    v.vertex.shader = 0;
    v.vertex.constants = {FillOp(kFillCopy16, 16, enable), FillOp(kFillEnd, 0, kNoLocation)};
    v.vertex.constantBytes = 16;
    v.vertex.buffers = {{"gfrAtlasModelTransformStreamData", stream, 0}};
    v.pixel.shader = 1;
    t.variants = {v};
    e.techniques.push_back(t);
    return e;
}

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
        // The z value identifies the level in the read-back: levels 0, 1 and 2 give 1, 2 and 3,
        // none of which equals the clear value 0.
        const float z = float(l + 1), s = 0.15f;
        W::Geometry g;
        g.positions = {-s, -s, z, s, -s, z, s, s, z, -s, s, z};
        // Two triangles sharing the diagonal from corner 0 to corner 2, both with the same
        // winding.
        g.indices = {0, 1, 2, 0, 2, 3};
        m.meshes.push_back(W::AddGeometry(d, 0, g));
        m.meshRefs.push_back({0, l});
        m.levels.push_back({float(l * l), l, uint16_t(l + 1), 0, 0});
    }
    d.models.push_back(m);
    return d;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AtlasModelVulkan : public ModelVulkanFixture
{
};
} // namespace

// Builds the effect in memory from the compiled shaders, fills the renderer once, then draws that
// one set of instances for each view into a fresh target and checks one pixel per instance.
TEST_F(AtlasModelVulkan, TwoViewsDrawTheInstancesAtTheLevelsOfTheirBiases)
{
    std::vector<uint8_t> vs, ps;
    std::string error;
    // The vertex shader reads the transform stream's buffer view in combined slot 0.
    EffectWriter::ShaderChunk vertex;
    vertex.key[0] = kAtlasVertexKey;
    vertex.combinedSlots = 1;
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_ATLAS_MODEL_VS, vertex.spirv));
    ASSERT_TRUE(EffectWriter::ReadInputSignature(vertex.spirv, vertex.signature, &error)) << error;
    vs = EffectWriter::WriteShaderChunk(vertex);
    ASSERT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(KESTRO_TEST_ATLAS_MODEL_PS, kAtlasPixelKey, 1, 0, ps, &error)) << error;
    const std::vector<uint8_t> file = EffectWriter::WriteEffectFile({vs, ps}, AtlasTestEffect(), false);
    fMemoryStream stream(file.data(), file.size());
    fArray<f3dxEffect*> loaded;
    ASSERT_TRUE(effects->Load(stream, loaded, false));
    ASSERT_EQ(loaded.Count(), 1u);
    // The test holds this reference and releases it on its last line, after everything that points
    // at the effect has gone.
    f3dxEffect* effect = loaded[0];

    ModelSetStages models;
    models.Take(AtlasTestModel());
    ASSERT_TRUE(models.LoadAll());
    const uint32_t w = 48, h = 16;
    f3dContext* context = device->ImmediateContext();
    {
        // The inner scope destroys the renderer, views and pipeline before the models are unloaded
        // and the effect is released.
        ScenePipeline scene(SceneTestSettings(device, effects));
        fRenderViewContext contexts[2] = {fRenderViewContext(scene.pipeline.GetContextRegistry()),
                                          fRenderViewContext(scene.pipeline.GetContextRegistry())};
        fRenderView viewA(&scene.pipeline, 11, &contexts[0], scene.main.get());
        fRenderView viewB(&scene.pipeline, 11, &contexts[1], scene.main.get());
        // Every entry carries both views' bits, so whichever entry is looked up, neither view is
        // masked out.
        uint32_t masks[512];
        for (uint32_t& m : masks)
            m = viewA.Bit() | viewB.Bit();
        frAtlasGlobalEffectParameters parameters(effect);
        frAtlasModelRenderer renderer(&scene.pipeline, &parameters, masks);
        // The views are made before the renderer so that their nodes exist here. The bias belongs
        // to the view's node, which lets the same instances draw at different levels.
        renderer.ViewNode(&viewA)->levelBias = 0;
        renderer.ViewNode(&viewB)->levelBias = 1;

        // The lambda captures nothing, so it can serve as a plain callback; the effect reaches it
        // as an untyped pointer and is cast back.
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
            // Three floats of position, then a quaternion as x, y, z, w. A quarter turn about z
            // has z = w = sqrt(0.5); the others use the identity, w = 1. The square quad covers
            // the same area after the turn.
            const float turn[7] = {centres[i], 0, 0, 0, 0, i == 1 ? half : 0.0f, i == 1 ? half : 1.0f};
            std::memcpy(transforms[i], turn, sizeof turn);
        }
        // Reset, AddInstances, Prepare and Finish run once for both views; the loop below only
        // builds and draws lists from the result.
        renderer.Reset();
        for (uint32_t i = 0; i < 3; ++i)
        {
            const void* data[1] = {transforms[i]};
            renderer.AddInstances(renderer.Set(0), models.Model(0), i, materials, nullptr, data, 1, nullptr, nullptr, 0x1BF);
        }
        renderer.Prepare();
        renderer.Finish();

        // The value is min(bucket + bias, 2) + 1. With bias 1, bucket 0 draws level 1 and reads 2,
        // while bucket 2 would ask for level 3, stays at the last level, 2, and reads 3.
        const float expected[2][3] = {{1, 2, 3}, {2, 3, 3}};
        fRenderView* views[2] = {&viewA, &viewB};
        for (int v = 0; v < 2; ++v)
        {
            SCOPED_TRACE(v);
            f3dView* target = device->CreateRenderTarget(kAtlasTestR32f, w, h, 0x6);
            ASSERT_NE(target, nullptr);
            context->SetRenderTarget(0, target);
            const float cleared[4] = {0, 0, 0, 0};
            // Clearing to 0 makes a missing instance fail the check, since every level writes at
            // least 1.
            context->ClearFloat(0x1, cleared, 0.0f, 0);
            EXPECT_EQ(renderer.BuildDrawList(views[v], pass, context), 0x1u);
            renderer.DrawPass(views[v], pass, context);
            renderer.EndView(context);
            context->SetRenderTarget(0, nullptr);
            f3dLockedRect r = target->Lock(0);
            ASSERT_NE(r.data, nullptr);
            for (int i = 0; i < 3; ++i)
            {
                // Maps a centre from the range -1 to 1 onto a pixel column: -0.6 gives 9.6, so
                // column 9; 0 gives 24; 0.6 gives 38.4, so column 38.
                const uint32_t x = uint32_t((centres[i] + 1.0f) * 0.5f * float(w)), y = h / 2;
                float value;
                // Rows are stepped by the returned pitch, which may be larger than 48 * 4 bytes.
                std::memcpy(&value, static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
                EXPECT_NEAR(value, expected[v][i], 0.01f) << "instance " << i;
                // Outside every quad the target keeps its clear.
                float outside;
                // Row 1 is far from the quads: a half height of 0.15 on the same scale is 1.2 rows
                // either side of the middle.
                std::memcpy(&outside, static_cast<const uint8_t*>(r.data) + 1 * r.rowPitch + x * 4, 4);
                EXPECT_NEAR(outside, 0.0f, 0.01f) << "instance " << i;
            }
            target->Unlock();
            target->Release();
        }
        renderer.ResetLists();
    }
    // Drops what the context still has bound before the models and the effect are let go.
    context->UnbindAll();
    models.Unload();
    effect->Release();
}
#endif
