// The pass-write effects of the global effect file the build writes: every effect name of the
// built-in passes is in it, each effect applies, and the passes' effect lookup finds each pass's
// first variant; beside them the terrain's main-pass programs. Every program reads the draw's
// constants that the render context writes through the global effect.
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "tests/core/files/FilesTestFixture.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tools/effect_writer/EffectFileWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifdef KESTRO_TEST_GLOBAL_EFFECTS
namespace
{
const std::set<std::string> kMasked = {"SWM", "SWDT", "ShadowWriteMask", "DWMN", "DepthWriteMaskNative",
                                       "DWM", "DepthWriteMask", "DNWM", "DepthNormalWriteMask"};

class PassEffects : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        char folder[] = "/tmp/kestro_pass_effects_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        native = folder;
        config = new TempMountConfig(native);
        fFileIO::Initialise(config);
        pool = new f3dxEffectPool(device);
        // The built file, as the program finds it below its working folder.
        std::ifstream in(KESTRO_TEST_GLOBAL_EFFECTS, std::ios::binary);
        std::ofstream out(native + "/GlobalEffects.fxo", std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(in.good() && out.good()) << KESTRO_TEST_GLOBAL_EFFECTS;
    }
    void TearDown() override
    {
        pool->Release();
        fFileIO::Shutdown();
        delete config;
        EXPECT_EQ(std::system(("rm -rf '" + native + "'").c_str()), 0);
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    // The draw's constants the program's block begins with are the global effect's own records
    // (pool parameters): what the render context writes through the global effect is what it reads.
    static void ExpectDrawConstantsOfTheGlobalEffect(f3dxEffect* e, const fRenderGlobalState* state)
    {
        using C = fRenderGlobalConstants;
        for (const uint32_t i : {C::kObjectToClipMatrix, C::kObjectToLightingMatrix, C::kCameraClipData,
                                 C::kCameraUnpackZData, C::kLODFade, C::kLODFadeEnabled})
        {
            const f3dxEffectParam* global = state->Constants()->params[i];
            ASSERT_NE(global, nullptr) << C::kNames[i];
            EXPECT_EQ(e->FindParameter(C::kNames[i], true), global) << C::kNames[i];
        }
    }
    f3dxEffect* Lookup(fRenderEffectTable* table, const std::string& name)
    {
        SymbolTable* symbols = SymbolTable::Global();
        const uint16_t h = symbols->Find(name.c_str(), symbols->Hash(name.c_str()));
        f3dxEffect* e = nullptr;
        return h && table->Lookup(h, &e) ? e : nullptr;
    }

    std::string native;
    TempMountConfig* config = nullptr;
    f3dxEffectPool* pool = nullptr;
};

TEST_F(PassEffects, TheBuiltFileHoldsEveryPassVariantAndEachApplies)
{
    fRenderSettings s = SceneTestSettings(device, pool);
    s.path = fStringA("\\Scratch\\GlobalEffects.fxo");
    ScenePipeline scene(s);
    fRenderGlobalState* state = scene.pipeline.GlobalState();
    ASSERT_TRUE(state->HasGlobalInclude());
    fRenderEffectTable* table = state->EffectTable();
    fRenderPassTable* passes = scene.pipeline.GetPassTable();

    const uint8_t texels[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    f3dTextureInitData init = {texels, 8, 16};
    f3dTexture* mask = device->CreateTexture2D(59, 2, 2, 1, 0, 0, 1, &init);
    ASSERT_NE(mask, nullptr);
    void* objects[1] = {mask};
    std::set<std::string> passNames;
    for (uint32_t id = 1; id <= 5; ++id)
    {
        fRenderPass* pass = passes->Slot(id);
        ASSERT_NE(pass, nullptr) << id;
        for (uint32_t i = 0; i < pass->NameCount(); ++i)
        {
            const std::string name = pass->Name(i).CStr();
            SCOPED_TRACE(name);
            passNames.insert(name);
            f3dxEffect* e = Lookup(table, name);
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(e->Definition()->Name(), name.c_str());
            ASSERT_EQ(e->Definition()->TechniqueCount(), 1u);
            // Masked programs sample their mask; every program reads the draw's transform.
            const f3dxEffectParam* texture = e->FindParameter("c_maskTexture", false);
            EXPECT_EQ(texture != nullptr, kMasked.count(name) == 1) << "masked or not";
            if (texture)
            {
                ASSERT_TRUE(e->SetResources(texture, objects, 1));
            }
            ExpectDrawConstantsOfTheGlobalEffect(e, state);
            pool->SetTechnique(0);
            EXPECT_TRUE(e->Apply());
            EXPECT_NE(device->ImmediateContext()->Shader(0), nullptr);
            EXPECT_NE(device->ImmediateContext()->Shader(1), nullptr);
            if (texture)
                e->SetResources(texture, nullptr, 0);
        }
        // The pass's lookup with no prefix finds its first variant.
        bool notDrawn = true;
        f3dxEffect* first = pass->FindEffect(table, &notDrawn, 0);
        ASSERT_NE(first, nullptr) << id;
        EXPECT_FALSE(notDrawn);
        EXPECT_STREQ(first->Definition()->Name(), pass->Name(0).CStr());
    }
    // The scene's own main-pass programs: found under the names materials of effect "Terrain",
    // "TerrainDecal", "PathSurface" and "TerrainSkirt" ask the main pass for, each samples the
    // material's surface texture and applies with both its shaders; the terrain's and skirt's also
    // have the textures their binders set. Each also reads the view's collected shadows and its
    // ambient occlusion, pool textures (the render start-up's white one until a view binds its own).
    for (const char* name : {"Terrain", "TerrainDecal", "PathSurface", "TerrainSkirt"})
    {
        SCOPED_TRACE(name);
        f3dxEffect* terrain = Lookup(table, name);
        ASSERT_NE(terrain, nullptr);
        const f3dxEffectParam* collected = terrain->FindParameter("gDeferredShadowAndSSAOTexture", true);
        ASSERT_NE(collected, nullptr);
        ASSERT_TRUE(terrain->SetResources(collected, objects, 1));
        const f3dxEffectParam* occlusion = terrain->FindParameter("gSsaoTexture", true);
        ASSERT_NE(occlusion, nullptr);
        EXPECT_EQ(f3dxFormat::BankOf(occlusion->location), f3dxFormat::kBankPool);
        ASSERT_TRUE(terrain->SetResources(occlusion, objects, 1));
        const f3dxEffectParam* surface = terrain->FindParameter("t_image", false);
        ASSERT_NE(surface, nullptr);
        ASSERT_TRUE(terrain->SetResources(surface, objects, 1));
        ExpectDrawConstantsOfTheGlobalEffect(terrain, state);
        const bool layered = std::strcmp(name, "Terrain") == 0 || std::strcmp(name, "TerrainSkirt") == 0;
        for (const char* bound : {"pDiffuseArrayTexture", "pCoarseNoiseTexture"})
        {
            const f3dxEffectParam* p = terrain->FindParameter(bound, false);
            EXPECT_EQ(p != nullptr && (p->flags & f3dxFormat::kFlagUsed), layered) << bound;
        }
        const bool skirt = std::strcmp(name, "TerrainSkirt") == 0;
        for (const char* bound : {"pSkirtMaterialMaskTexture", "pSkirtNormalsTexture", "pSkirtMaskScaleOffset"})
            EXPECT_EQ(terrain->FindParameter(bound, false) != nullptr, skirt) << bound;
        // A program applies only with every texture it samples set (the recording device takes any).
        std::vector<const f3dxEffectParam*> textures;
        for (const char* bound : {"pDiffuseArrayTexture", "pCoarseNoiseTexture", "pSkirtMaterialMaskTexture", "pSkirtNormalsTexture"})
            if (const f3dxEffectParam* p = terrain->FindParameter(bound, false))
                textures.push_back(p);
        pool->SetTechnique(0);
        EXPECT_EQ(terrain->Apply(), textures.empty());
        for (const f3dxEffectParam* p : textures)
            ASSERT_TRUE(terrain->SetResources(p, objects, 1));
        EXPECT_TRUE(terrain->Apply());
        EXPECT_NE(device->ImmediateContext()->Shader(0), nullptr);
        EXPECT_NE(device->ImmediateContext()->Shader(1), nullptr);
        terrain->SetResources(surface, nullptr, 0);
        terrain->SetResources(collected, nullptr, 0);
        terrain->SetResources(occlusion, nullptr, 0);
        for (const f3dxEffectParam* p : textures)
            terrain->SetResources(p, nullptr, 0);
    }
    // Their reflective shadow-write forms: the reflective shadow pass finds one for each opaque
    // surface program under the material's effect name; each samples the surface and the
    // program's own textures (the effect image's build holds each stage to the textures its
    // effect binds, none of the view's) and applies once they are set.
    fRenderPass* reflectivePass = passes->BuiltInPass(fRenderPassTable::kReflectiveShadowPass);
    ASSERT_NE(reflectivePass, nullptr);
    for (const char* name : {"Terrain", "PathSurface", "TerrainSkirt"})
    {
        SCOPED_TRACE(name);
        bool notDrawn = true;
        SymbolTable* symbols = SymbolTable::Global();
        f3dxEffect* form = reflectivePass->FindEffect(table, &notDrawn, symbols->Find(name, symbols->Hash(name)));
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(notDrawn);
        EXPECT_EQ(std::string(form->Definition()->Name()), std::string(name) + "ReflectiveShadowWrite");
        ExpectDrawConstantsOfTheGlobalEffect(form, state);
        std::vector<const f3dxEffectParam*> textures;
        for (const char* bound : {"t_image", "pDiffuseArrayTexture", "pCoarseNoiseTexture", "pSkirtMaterialMaskTexture", "pSkirtNormalsTexture"})
            if (const f3dxEffectParam* p = form->FindParameter(bound, false))
                textures.push_back(p);
        EXPECT_EQ(textures.size(), std::strcmp(name, "Terrain") == 0 ? 3u : std::strcmp(name, "TerrainSkirt") == 0 ? 5u : 1u);
        pool->SetTechnique(0);
        EXPECT_FALSE(form->Apply()) << "no surface set";
        for (const f3dxEffectParam* p : textures)
            ASSERT_TRUE(form->SetResources(p, objects, 1));
        EXPECT_TRUE(form->Apply());
        EXPECT_NE(device->ImmediateContext()->Shader(0), nullptr);
        EXPECT_NE(device->ImmediateContext()->Shader(1), nullptr);
        for (const f3dxEffectParam* p : textures)
            form->SetResources(p, nullptr, 0);
    }
    // Their depth pre-pass forms: the depth pass finds one for each opaque surface program under
    // the material's effect name (the decals lie on the terrain and have none); each applies with
    // no texture set and writes no colour.
    fRenderPass* depthPass = passes->BuiltInPass(fRenderPassTable::kDepthPass);
    ASSERT_NE(depthPass, nullptr);
    for (const char* name : {"Terrain", "TerrainDecal", "PathSurface", "TerrainSkirt"})
    {
        SCOPED_TRACE(name);
        bool notDrawn = true;
        SymbolTable* symbols = SymbolTable::Global();
        const uint16_t prefix = symbols->Find(name, symbols->Hash(name));
        f3dxEffect* depth = depthPass->FindEffect(table, &notDrawn, prefix);
        EXPECT_FALSE(notDrawn);
        if (std::strcmp(name, "TerrainDecal") == 0)
        {
            EXPECT_EQ(depth, nullptr);
            continue;
        }
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(std::string(depth->Definition()->Name()), std::string(name) + "DWN");
        EXPECT_EQ(depth->FindParameter("t_image", false), nullptr);
        ExpectDrawConstantsOfTheGlobalEffect(depth, state);
        pool->SetTechnique(0);
        EXPECT_TRUE(depth->Apply());
        EXPECT_NE(device->ImmediateContext()->Shader(0), nullptr);
    }
    // The instanced programs read their stream buffers as the global effect's pool parameters:
    // they apply only once the atlas renderer's buffers are written through the global effect,
    // and the texture they sample is set: their material's own, or for the highlight mask the
    // scene's depth, a pool texture the main view's binder writes through the global effect.
    f3dxEffect* global = table->FindGlobalInclude();
    ASSERT_NE(global, nullptr);
    f3dBuffer* stream = device->CreateBuffer(0, 4, kf3dBuffer_Structured | kf3dBuffer_CpuWrite, 48, nullptr);
    ASSERT_NE(stream, nullptr);
    struct InstancedProgram
    {
        const char* name;
        std::vector<const char*> buffers;
        const char* texture;
        bool pooledTexture;
    };
    const std::vector<InstancedProgram> instanced = {
        {"AtlasModel", {"gfrAtlasModelTransformStreamData"}, "t_image", false},
        {"Extrusion", {"gExtrusionInstance3dStreamIndirectAtlasData", "gExtrusionIndirectionTransformBuffer"}, "t_image", false},
        {"AtlasModelHighlight", {"gfrAtlasModelTransformStreamData", "gfrAtlasModelFlagInstanceData"}, "gSceneDepthTexture", true},
        // The depth pre-pass forms sample nothing.
        {"AtlasModelDWN", {"gfrAtlasModelTransformStreamData"}, nullptr, false},
        {"ExtrusionDWN", {"gExtrusionInstance3dStreamIndirectAtlasData", "gExtrusionIndirectionTransformBuffer"}, nullptr, false},
        // The reflective shadow-write forms sample their material's surface.
        {"AtlasModelReflectiveShadowWrite", {"gfrAtlasModelTransformStreamData"}, "t_image", false},
        {"ExtrusionReflectiveShadowWrite", {"gExtrusionInstance3dStreamIndirectAtlasData", "gExtrusionIndirectionTransformBuffer"},
         "t_image", false}};
    // The lit ones read the view's collected shadows and ambient occlusion too, written through the
    // global effect as a main view's and its occlusion node's binders write them.
    const f3dxEffectParam* collectedShadows = global->FindParameter("gDeferredShadowAndSSAOTexture", true);
    ASSERT_NE(collectedShadows, nullptr);
    ASSERT_TRUE(global->SetResources(collectedShadows, objects, 1));
    const f3dxEffectParam* occlusion = global->FindParameter("gSsaoTexture", true);
    ASSERT_NE(occlusion, nullptr);
    ASSERT_TRUE(global->SetResources(occlusion, objects, 1));
    for (const InstancedProgram& program : instanced)
    {
        SCOPED_TRACE(program.name);
        f3dxEffect* e = Lookup(table, program.name);
        ASSERT_NE(e, nullptr);
        pool->SetTechnique(0);
        EXPECT_FALSE(e->Apply()) << "no stream buffer written yet";
        void* object = stream;
        for (const char* name : program.buffers)
        {
            const f3dxEffectParam* p = global->FindParameter(name, true);
            ASSERT_NE(p, nullptr) << name;
            EXPECT_EQ(p, e->FindParameter(name, true)) << name << ": one pool parameter";
            EXPECT_TRUE(global->SetResources(p, &object, 1));
        }
        f3dxEffect* owner = program.pooledTexture ? global : e;
        const f3dxEffectParam* image = program.texture ? owner->FindParameter(program.texture, program.pooledTexture) : nullptr;
        if (program.texture)
        {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(f3dxFormat::BankOf(image->location) == f3dxFormat::kBankPool, program.pooledTexture);
            EXPECT_FALSE(e->Apply()) << "no texture";
            ASSERT_TRUE(owner->SetResources(image, objects, 1));
        }
        else
            EXPECT_EQ(e->FindParameter("t_image", false), nullptr);
        EXPECT_TRUE(e->Apply());
        EXPECT_NE(device->ImmediateContext()->Shader(0), nullptr);
        EXPECT_NE(device->ImmediateContext()->Shader(1), nullptr);
        for (const char* name : program.buffers)
            global->SetResources(global->FindParameter(name, true), nullptr, 0);
        if (image)
            owner->SetResources(image, nullptr, 0);
    }
    global->SetResources(collectedShadows, nullptr, 0);
    global->SetResources(occlusion, nullptr, 0);
    stream->Release();
    device->ImmediateContext()->UnbindAll();
    mask->Release();
    // The writer's list is the passes' names, and the file holds nothing else beside GlobalInclude
    // and the scene's eight own programs with their five depth pre-pass, five shadow-write and five
    // reflective shadow-write forms.
    const std::vector<std::string> written = EffectWriter::PassEffectNames();
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), passNames);
    EXPECT_EQ(written.size(), passNames.size());
    EXPECT_EQ(table->Count(), passNames.size() + 24);
}
}  // namespace
#endif
