/*
 * Runs the pipeline's global render state on a recording device and reads the constants back from
 * the effect's own memory. A test writes an effect file into a temporary folder that is mounted
 * for the engine's file system, then builds a pipeline whose settings name that file, so the file
 * must exist before the pipeline does. From there values reach the effect through the global
 * state, the render context or a parameter binder. The fixture owns the device, effect pool, mount
 * and symbol table, and each pipeline is a local that is gone before they are torn down.
 */
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/models/frModelRenderSetup.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "tests/core/files/FilesTestFixture.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/support/TestPaths.h"
#include "tools/effect_writer/EffectFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
class RenderGlobalState : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        // The base class has to run first, since it supplies the device that the effect pool is
        // built on.
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/kestro_global_effects_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        native = folder;
        config = new TempMountConfig(native);
        fFileIO::Initialise(config);
        pool = new f3dxEffectPool(device);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the pool goes while files and symbols still work,
        // and the mount configuration is deleted only after the file system that was given its
        // pointer has shut down.
        pool->Release();
        fFileIO::Shutdown();
        delete config;
        EXPECT_EQ(std::system(("rm -rf '" + native + "'").c_str()), 0);
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    void WriteGlobalFile(const char* name, const EffectWriter::Effect& effect)
    {
        const std::vector<uint8_t> bytes = EffectWriter::WriteEffectFile({}, effect, true);
        FILE* f = std::fopen((native + "/" + name).c_str(), "wb");
        // A failed assertion here ends only this helper. The calling test carries on and fails
        // again at its own checks.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Copies sizeof(T) bytes from the parameter's storage, so T must not be larger than the
    // parameter. A missing name, or one without storage, gives zeros, so an expected zero does not
    // by itself prove that the parameter exists.
    template <typename T>
    T Read(f3dxEffect* e, const char* name)
    {
        const f3dxEffectParam* p = e->FindParameter(name, true);
        T v{};
        if (p && e->ValueAddress(p->location))
            std::memcpy(&v, e->ValueAddress(p->location), sizeof v);
        return v;
    }

    std::string native;
    TempMountConfig* config = nullptr;
    f3dxEffectPool* pool = nullptr;
};

struct GlobalFloat4
{
    float v[4];
};

TEST_F(RenderGlobalState, TheGlobalEffectFileGivesEveryConstantTheNoiseAndTheGammaSwitch)
{
    // The flag given to the writer comes back as UseHardwareGammaWrites: true in this test, false
    // in the binder test.
    WriteGlobalFile("GlobalEffects.fxo", EffectWriter::GlobalIncludeEffect(true));
    fRenderSettings s = SceneTestSettings(device, pool);
    s.path = fStringA("\\Scratch\\GlobalEffects.fxo");
    fRenderPipeline pipeline(s);
    fRenderGlobalState* state = pipeline.GlobalState();
    ASSERT_NE(state->GlobalEffect(), nullptr);
    EXPECT_TRUE(state->UseHardwareGammaWrites());
    // An entry left null would mean that the file lacks a constant the engine looks up by name,
    // and the message says which one.
    for (uint32_t i = 0; i < fRenderGlobalConstants::kCount; ++i)
        EXPECT_NE(state->Constants()->params[i], nullptr) << fRenderGlobalConstants::kNames[i];
    ASSERT_NE(state->Constants()->noiseTexture, nullptr);
    EXPECT_EQ(state->Constants()->noiseTexture->Width(), 32u);
    f3dxEffect* e = state->GlobalEffect();
    const GlobalFloat4 noiseSize = Read<GlobalFloat4>(e, "gNoiseSize");
    EXPECT_EQ(noiseSize.v[0], 32.0f);
    // 1 / 32, the texel step of the 32-wide noise texture. It is a power of two, so exact
    // comparison works.
    EXPECT_EQ(noiseSize.v[3], 0.03125f);
    const GlobalFloat4 pixelScale = Read<GlobalFloat4>(e, "gPixelScale");
    EXPECT_EQ(pixelScale.v[0], 1.0f);
    EXPECT_EQ(pixelScale.v[1], 1.0f);
    EXPECT_NE(state->BlackTexture(), nullptr);
    EXPECT_NE(state->WhitePair(), nullptr);

    // A view's constants through the render context.
    fViewConstantInputs camera = {};
    camera.view = camera.previousView = camera.viewProjection = fRenderMatrix::Identity();
    camera.nearDistance = 0.1f, camera.farDistance = 1000.0f;
    camera.position[0] = 3.0f;
    // Equal to the current position, so the view describes a camera that has not moved.
    camera.previousPosition[0] = 3.0f;
    fRenderContext* context = pipeline.GetRenderContext();
    context->SetView(nullptr, 640.0f, 360.0f, 2, camera);
    EXPECT_EQ(Read<int32_t>(e, "gEffectQualityLevel"), 2);
    const GlobalFloat4 clip = Read<GlobalFloat4>(e, "gCameraClipData");
    // 1 / near = 1 / 0.1 = 10, which shows that the computed view constants reached the effect.
    EXPECT_FLOAT_EQ(clip.v[3], 10.0f);
    const GlobalFloat4 screen = Read<GlobalFloat4>(e, "gScreenSize");
    EXPECT_EQ(screen.v[1], 360.0f);
    EXPECT_FLOAT_EQ(screen.v[2], 1.0f / 640.0f);
    // Read as raw bits, so the check is exact and depends on no float comparison.
    uint32_t hdr[4] = {};
    const f3dxEffectParam* hp = e->FindParameter("gHDRParams", true);
    std::memcpy(hdr, e->ValueAddress(hp->location), sizeof hdr);
    EXPECT_EQ(hdr[0], 0x3A20902Eu);
    EXPECT_EQ(hdr[3], 0x3F800000u);
    context->Reset();
    EXPECT_FALSE(context->VectorsDirty());
    // Read straight after Reset, with no further call: the value is already in the effect, in line
    // with no vectors being left dirty.
    const GlobalFloat4 uv = Read<GlobalFloat4>(e, "gUV0ScaleOffset");
    EXPECT_EQ(uv.v[0], 16.0f);
}

TEST_F(RenderGlobalState, ParameterBindersWriteTheirValuesAndTheirKindsResetValue)
{
    WriteGlobalFile("GlobalEffects.fxo", EffectWriter::GlobalIncludeEffect(false));
    fRenderSettings s = SceneTestSettings(device, pool);
    s.path = fStringA("\\Scratch\\GlobalEffects.fxo");
    fRenderPipeline pipeline(s);
    fRenderContext* context = pipeline.GetRenderContext();
    f3dxEffect* e = pipeline.GlobalState()->GlobalEffect();
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(pipeline.GlobalState()->UseHardwareGammaWrites());
    // A binder holds a name and a value, and looks the parameter up when it is applied.
    fFloat4ParameterBinder tint("gShadowTintMul", fBinderFloat4{2, 3, 4, 5});
    fFloat2ParameterBinder scale("gPixelScale", fBinderFloat2{7, 8});
    fBoolParameterBinder fade("gLODFadeEnabled", 1);
    fFloat4ParameterBinder missing("gNotAConstant", fBinderFloat4{1, 1, 1, 1});
    missing.Clear(context);  // never resolved: nothing happens
    tint.Apply(context);
    scale.Apply(context);
    fade.Apply(context);
    missing.Apply(context);
    // Applying a name the effect does not have is harmless: the parameter stays null and nothing
    // is written.
    EXPECT_EQ(missing.Parameter(), nullptr);
    EXPECT_EQ(Read<GlobalFloat4>(e, "gShadowTintMul").v[3], 5.0f);
    EXPECT_EQ(Read<GlobalFloat4>(e, "gPixelScale").v[1], 8.0f);
    EXPECT_EQ(Read<uint32_t>(e, "gLODFadeEnabled"), 1u);
    // Clear writes a fixed value chosen by the binder's kind: (0, 0, 0, 1) for four floats, (0, 1)
    // for two and 0 for a bool. It does not restore what the parameter held before Apply.
    tint.Clear(context);
    scale.Clear(context);
    fade.Clear(context);
    const GlobalFloat4 t = Read<GlobalFloat4>(e, "gShadowTintMul");
    EXPECT_EQ(t.v[0], 0.0f);
    EXPECT_EQ(t.v[3], 1.0f);  // (0, 0, 0, 1), not zeros
    const GlobalFloat4 p = Read<GlobalFloat4>(e, "gPixelScale");
    EXPECT_EQ(p.v[0], 0.0f);
    EXPECT_EQ(p.v[1], 1.0f);
    EXPECT_EQ(Read<uint32_t>(e, "gLODFadeEnabled"), 0u);

    // A texture binder without a texture stores none; with one, its texture.
    fRenderTexture empty, white(pipeline.GlobalState()->WhiteTexture());
    fTextureParameterBinder shadow("gDeferredShadowAndSSAOTexture", &white);
    const f3dxEffectParam* sp = e->FindParameter("gDeferredShadowAndSSAOTexture", true);
    shadow.Apply(context);
    EXPECT_EQ(e->GetParameterElement(sp, 0), pipeline.GlobalState()->WhiteTexture());
    shadow.texture = &empty;
    // The empty texture must replace the white one with null. Skipping the write would leave the
    // old texture bound.
    shadow.Apply(context);
    EXPECT_EQ(e->GetParameterElement(sp, 0), nullptr);
}

TEST_F(RenderGlobalState, TargetBindersAnswerFromTheirDelegate)
{
    // The first binder below wraps a real target and the second an empty one, so a valid answer
    // from the second can only come from its delegate.
    fRenderTexture sized(device, 35, 24, 12, kf3dTexture_RenderTarget, 1), empty;
    fColourTargetBinder owner(&sized), forwarding(&empty);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(forwarding.IsValid(), 0u);
    EXPECT_FALSE(forwarding.GetSize(&w, &h));
    forwarding.SetDelegate(&owner);
    EXPECT_EQ(forwarding.IsValid(), 1u);
    ASSERT_TRUE(forwarding.GetSize(&w, &h));
    EXPECT_EQ(w, 24u);
    EXPECT_EQ(h, 12u);
    EXPECT_EQ(forwarding.GetRenderTargetView(0), sized.GetRenderTargetView(0));
    // The view was asked for twice, once through the binders and once directly, yet a single one
    // was created.
    EXPECT_EQ(sized.CachedViewCount(), 1u);
    // The unordered-access view is cached once, whatever device asks later.
    f3dUnorderedAccessView* first = sized.GetUnorderedAccessView(device);
    // A null device could not create a view, so getting the same pointer back shows that the
    // cached one is used.
    EXPECT_EQ(sized.GetUnorderedAccessView(nullptr), first);
    sized.Release();
    // The binder refers to the texture object instead of keeping the texture itself, so it turns
    // invalid as soon as that object is released.
    EXPECT_EQ(owner.IsValid(), 0u);
    EXPECT_EQ(sized.GetRenderTargetView(0), nullptr);
}

TEST_F(RenderGlobalState, TheBuildsGlslDeclaresTheSameConstants)
{
    std::ifstream in(KESTRO_TEST_GLOBAL_INCLUDE, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EffectWriter::Effect fromGlsl;
    std::string error;
    ASSERT_TRUE(EffectWriter::GlobalIncludeFromGlsl(text, true, &fromGlsl, &error)) << error;
    const EffectWriter::Effect reference = EffectWriter::GlobalIncludeEffect(true);
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the
    // reference's size.
    ASSERT_EQ(fromGlsl.parameters.size(), reference.parameters.size());
    for (size_t i = 0; i < reference.parameters.size(); ++i)
    {
        EXPECT_EQ(fromGlsl.parameters[i].name, reference.parameters[i].name);
        EXPECT_EQ(fromGlsl.parameters[i].flags, reference.parameters[i].flags);
        // Values are addressed by location, so matching names at different locations would still
        // read the wrong data.
        EXPECT_EQ(fromGlsl.parameters[i].location, reference.parameters[i].location);
    }
    // An unsupported type has to make the conversion fail instead of dropping the constant, which
    // would shift or hide later ones.
    EXPECT_FALSE(EffectWriter::GlobalIncludeFromGlsl("dvec2 gOdd;", true, &fromGlsl, &error));
}

TEST_F(RenderGlobalState, AFileWithoutGlobalIncludeLeavesTheConstantsOut)
{
    EffectWriter::Effect other = EffectWriter::GlobalIncludeEffect(false);
    // The file stays valid and keeps all its parameters. Only the effect's name changes, and that
    // is what the global state searches for.
    other.name = "Other";
    other.sourcePath = "Shaders\\Other.fx";
    WriteGlobalFile("NoGlobal.fxo", other);
    fRenderSettings s = SceneTestSettings(device, pool);
    s.path = fStringA("\\Scratch\\NoGlobal.fxo");
    fRenderPipeline pipeline(s);
    EXPECT_EQ(pipeline.GlobalState()->GlobalEffect(), nullptr);
    EXPECT_FALSE(pipeline.GlobalState()->HasGlobalInclude());
    // The file itself was loaded: its one effect is in the table even though no global effect was
    // found.
    EXPECT_EQ(pipeline.GlobalState()->EffectTable()->Count(), 1u);
}
}  // namespace

// The atlas renderer's face of the global effect: a name found again keeps its handle (binders ask
// every frame), another name gets its own, and a name the effect lacks gets none.
TEST_F(RenderGlobalState, AtlasParametersKeepOneHandlePerParameter)
{
    WriteGlobalFile("GlobalEffects.fxo", EffectWriter::GlobalIncludeEffect(false));
    fRenderSettings s = SceneTestSettings(device, pool);
    s.path = fStringA("\\Scratch\\GlobalEffects.fxo");
    fRenderPipeline pipeline(s);
    frAtlasGlobalEffectParameters parameters(pipeline.GlobalState()->GlobalEffect());
    const uint32_t camera = parameters.Find("gCameraPos");
    // Zero stands for no handle, so a real one must differ from it.
    ASSERT_NE(camera, 0u);
    for (int frame = 0; frame < 100; ++frame)
        ASSERT_EQ(parameters.Find("gCameraPos"), camera);
    const uint32_t quality = parameters.Find("gEffectQualityLevel");
    EXPECT_NE(quality, 0u);
    EXPECT_NE(quality, camera);
    // Handles are given out in sequence, so the second parameter gets the very next number after a
    // hundred repeated look-ups. Had each look-up made a handle, the gap would be about a hundred.
    EXPECT_EQ(quality, camera + 1) << "no handle was spent on the repeated look-ups";
    EXPECT_EQ(parameters.Find("NoSuchParameter"), 0u);
}
