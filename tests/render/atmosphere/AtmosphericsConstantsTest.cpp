// The atmosphere's parameters and the atmospherics effect pass's constants on the recording back
// end: the 53 parameters in their order, the derived scattering and phase constants, the lights'
// rows, the table pass's fixed sample count and the constants an effect lacks; the composite's sky
// side, discs and environment watch; the root node's noise volume; the effects built into the
// program.
#include "tests/render/device/EffectTestSupport.h"

#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/AtmosphericsShaders.h"
#include "render/atmosphere/fRenderAtmosphericsCompositeConstants.h"
#include "render/atmosphere/fRenderAtmosphericsCompositeNode.h"
#include "render/atmosphere/fRenderAtmosphericsEnvironmentNode.h"
#include "render/atmosphere/fRenderAtmosphericsEffectNode.h"
#include "render/atmosphere/fRenderAtmosphericsLightList.h"
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/atmosphere/fRenderAtmosphericsParameters.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dTexture.h"
#include "render/views/frCamera.h"
#include "tests/render/post/SunFlareTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Node = fRenderAtmosphericsEffectNode;
using P = fRenderAtmosphericsParameters;

// Every constant of the pass as an instance parameter big enough for its value (the two light
// arrays two rows), the three textures as textures; but the one named `missing`.
EffectWriter::Effect AtmosphericsTestEffect(const char* missing)
{
    using namespace f3dxFormat;
    EffectWriter::Effect e;
    e.name = "atmospherics";
    e.sourcePath = "Shaders\\atmospherics.fx";
    uint32_t offset = 0;
    for (uint32_t c = 0; c < Node::kConstantCount; ++c)
    {
        const std::string name = Node::kConstantNames[c];
        if (name == missing)
            continue;
        const bool texture = c == Node::kLutTexture || c == Node::kCloudNoiseTexture || c == Node::kCloudWorleyNoiseTexture;
        const bool rows = c == Node::kLightDir || c == Node::kInScatterColour;
        const bool matrix = c == Node::kScreenToLighting;
        const uint32_t type = texture ? kTypeTexture : matrix ? kTypeMatrix : kTypeVector;
        const uint32_t count = rows ? 2 : 1, bytes = texture ? 8 : matrix ? 64 : 16;
        offset = (offset + 15) & ~15u;
        e.parameters.push_back({name, Location(kBankInstance, offset), uint8_t(count), uint8_t(bytes),
                                uint16_t(FlagsOf(type, matrix ? 4 : 1, texture ? 1 : 4) | kFlagUsed), {}});
        if (texture)
            e.resourceSlots.push_back({uint16_t(Location(kBankInstance, offset)), uint16_t(kKindTexture)});
        offset += count * bytes;
    }
    e.instanceSize = (offset + 15) & ~15u;
    return e;
}

struct AtmosphericsTestLight final : fRenderAtmosphericsLight
{
    float direction[3] = {0, -1, 0};
    float colour[3] = {1, 1, 1};
    mutable float askedHorizon = -1.0f;
    void GetDirection(float out[4]) const override
    {
        std::memcpy(out, direction, sizeof direction);
        out[3] = 7.0f;
    }
    void GetColour(float horizonFactor, float out[4]) const override
    {
        askedHorizon = horizonFactor;
        std::memcpy(out, colour, sizeof colour);
        out[3] = 1.0f;
    }
};

struct AtmosphericsTestLights final : fRenderAtmosphericsLightList
{
    std::vector<AtmosphericsTestLight> lights;
    uint32_t GetLightCount() const override { return uint32_t(lights.size()); }
    const fRenderAtmosphericsLight* GetLight(uint32_t i) const override { return i < lights.size() ? &lights[i] : nullptr; }
};

class AtmosphericsConstants : public EffectPoolFixture
{
protected:
    void SetUp() override
    {
        EffectPoolFixture::SetUp();
        parameters = std::make_unique<P>();
        sources.parameters = parameters.get();
    }
    void TearDown() override
    {
        parameters.reset();
        EffectPoolFixture::TearDown();
    }
    f3dxEffect* LoadEffect(const char* missing = "")
    {
        const std::vector<f3dxEffect*> e = Load(EffectWriter::WriteEffectFile({}, AtmosphericsTestEffect(missing), false));
        return e.size() == 1 ? e[0] : nullptr;
    }
    static const float* F(const Node& node, Node::Constant c, uint32_t row = 0)
    {
        return static_cast<const float*>(node.Effect()->ValueAddress(node.Handle(c)->location)) + 4 * row;
    }
    static int32_t I(const Node& node, Node::Constant c)
    {
        int32_t v;
        std::memcpy(&v, F(node, c), 4);
        return v;
    }
    // Marks both rows of the light arrays, to see which ones a write leaves.
    static void MarkLightRows(Node& node)
    {
        const float mark[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        for (Node::Constant c : {Node::kLightDir, Node::kInScatterColour})
            node.Effect()->SetRawBytes(node.Handle(c), 0, mark, sizeof mark);
    }

    std::unique_ptr<P> parameters;
    fRenderAtmosphericsSources sources;
    AtmosphericsTestLights lights;
};
} // namespace

// The 53 parameters in their index order, with the defaults their kinds carry and the phase
// constants of the default directivity.
TEST_F(AtmosphericsConstants, TheParametersHoldTheirOrderDefaultsAndPhaseConstants)
{
    EXPECT_EQ(parameters->GetSlotCount(), 53u);
    for (const auto& [index, name] : std::vector<std::pair<uint32_t, const char*>>{
             {P::kSamplesLight, "Atmospherics.Samples.Light"}, {P::kWindDirection, "Atmospherics.WindDirection"},
             {P::kMieExtinctionScale, "Atmospherics.Mie.Extinction.Scale"},
             {P::kCompositeGrainProceduralAmount, "Atmospherics.Composite.GrainproceduralAmount"},
             {P::kCloudsPreCloudOpticalScale, "Atmospherics.Clouds.PreCloudOpticalScale"}})
        EXPECT_STREQ(parameters->GetSlot(index).GetText(), name) << index;
    for (uint32_t i = 0; i < P::kCount; ++i)
        EXPECT_NE(parameters->FindParameter(i), nullptr) << i;
    EXPECT_EQ(parameters->Int(P::kSamplesLight), 5);
    uint32_t horizon[3];
    parameters->UInts(P::kSamplesHorizon, horizon);
    EXPECT_EQ(std::vector<uint32_t>(horizon, horizon + 3), (std::vector<uint32_t>{16, 64, 2}));
    EXPECT_FLOAT_EQ(parameters->Vector(P::kWindDirection).y, -0.267336f) << "a default below its range stays";
    EXPECT_TRUE(parameters->Bool(P::kCloudsEnabled));
    EXPECT_FALSE(parameters->Bool(P::kPlanetReflectionUseCoeff));
    EXPECT_FLOAT_EQ(parameters->Vector(P::kCloudsCoverage).y, 0.9f);
    // 1.55 x 0.67 - 0.55 x 0.67^3 = 1.0385 - 0.1654197.
    EXPECT_NEAR(parameters->GetPhaseK(0), 0.8730804f, 1e-6f);
    EXPECT_NEAR(parameters->GetPhaseK2(1), (1.0f - 0.8730804f * 0.8730804f) * 0.079577f, 1e-7f);
}

// The table pass with three lights: the scattering constants derived from the defaults, the
// fixed five samples whatever "Samples.Light" holds, the build state, and only the first two
// lights' rows (each light's colour asked for its height over the horizon).
TEST_F(AtmosphericsConstants, TheTablePassWritesTheScatteringConstantsAndTwoOfThreeLights)
{
    f3dxEffect* effect = LoadEffect();
    ASSERT_NE(effect, nullptr);
    static_cast<fRenderParameterInt*>(parameters->FindParameter(P::kSamplesLight))->SetValue(9);
    lights.lights.resize(3);
    lights.lights[0].direction[1] = -0.6f;
    lights.lights[1].colour[0] = 2.0f;
    Node node(&sources, &lights, nullptr, effect, Node::kTable, false);
    node.lightIndex = 1;
    node.tableWidth = 128;
    node.tableHeight = 4;
    MarkLightRows(node);
    node.WriteConstants();
    EXPECT_EQ(I(node, Node::kLightSampleCount), 5);
    EXPECT_EQ(I(node, Node::kRtLutLightIndex), 1);
    EXPECT_FLOAT_EQ(F(node, Node::kRtLutDimensions)[2], 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(F(node, Node::kRtLutDimensions)[1], 4.0f);
    EXPECT_FLOAT_EQ(F(node, Node::kAtmosphereAltitude)[0], 20000.0f);
    EXPECT_FLOAT_EQ(F(node, Node::kAtmosphereAltitude)[1], 0.00005f);
    EXPECT_FLOAT_EQ(F(node, Node::kHr)[0], 1.0f / 6000.0f);
    EXPECT_FLOAT_EQ(F(node, Node::kHrm1)[1], 1.0f / 1200.0f);
    EXPECT_NEAR(F(node, Node::kBetaMieExt)[0], 2.31e-6f, 1e-12f);
    EXPECT_NEAR(F(node, Node::kThresholdMieExt)[0], 4.0f / 2.31e-6f, 1.0f);
    const float k = 0.8730804f, k2 = (1.0f - k * k) * 0.079577f;
    EXPECT_NEAR(F(node, Node::kK)[1], k, 1e-6f);
    EXPECT_NEAR(F(node, Node::kK2)[0], k2, 1e-7f);
    EXPECT_NEAR(F(node, Node::kPhaseMd)[0], k2 / ((1.0f - k) * (1.0f - k)), 1e-4f);
    EXPECT_FLOAT_EQ(F(node, Node::kG)[1], 0.67f);
    EXPECT_EQ(I(node, Node::kHasLights), 1);
    EXPECT_EQ(I(node, Node::kNumLights), 2);
    EXPECT_FLOAT_EQ(F(node, Node::kLightDir, 0)[1], -0.6f);
    EXPECT_FLOAT_EQ(F(node, Node::kLightDir, 0)[3], 0.0f) << "the fourth component is 0";
    EXPECT_FLOAT_EQ(F(node, Node::kInScatterColour, 1)[0], 2.0f * 0.025f);
    EXPECT_FLOAT_EQ(F(node, Node::kInScatterColour, 1)[3], 0.0f);
    EXPECT_FLOAT_EQ(lights.lights[0].askedHorizon, 0.8f);
    EXPECT_FLOAT_EQ(lights.lights[1].askedHorizon, 1.0f);
    EXPECT_FLOAT_EQ(lights.lights[2].askedHorizon, -1.0f) << "a third light is not asked";
    EXPECT_FLOAT_EQ(F(node, Node::kMirrorScale)[0], 0.0f) << "the background's constants stay unwritten";
}

// The background pass: no lights leave both light arrays as they were; clouds switched on with a
// cloud detail of 0 stay off; the camera's altitude and the clock; a constant the effect lacks
// (here "c_cloud_alt") has no handle and is skipped. The screen matrix takes the screen's centre
// along the camera's forward axis.
TEST_F(AtmosphericsConstants, TheBackgroundPassFollowsCameraCloudsAndLightsAndSkipsWhatTheEffectLacks)
{
    f3dxEffect* effect = LoadEffect("c_cloud_alt");
    ASSERT_NE(effect, nullptr);
    frCamera camera;
    camera.Transform = fMatrix44::Identity();
    camera.Transform.row[3] = fVector4(3.0f, 250.0f, -4.0f, 1.0f);
    camera.ZNear = 0.5f;
    camera.ZFar = 2000.0f;
    camera.FOVY = 1.0f;
    camera.AspectRatio = 2.0f;
    camera.DirtyFlags = frCamera::DirtyAll;
    Node node(&sources, &lights, &camera, effect, Node::kBackground, true);
    EXPECT_EQ(node.Handle(Node::kCloudAlt), nullptr);
    node.targetWidth = 256;
    node.targetHeight = 128;
    MarkLightRows(node);
    for (uint32_t detail : {0u, 1u})
    {
        SCOPED_TRACE(detail);
        sources.cloudDetail = detail;
        node.WriteConstants();
        EXPECT_EQ(I(node, Node::kRenderClouds), int32_t(detail));
    }
    EXPECT_EQ(I(node, Node::kHasLights), 0);
    EXPECT_EQ(I(node, Node::kNumLights), 0);
    for (Node::Constant c : {Node::kLightDir, Node::kInScatterColour})
        for (uint32_t row = 0; row < 2; ++row)
            EXPECT_FLOAT_EQ(F(node, c, row)[0], 9.0f) << c << " row " << row;
    EXPECT_EQ(I(node, Node::kMirrorMode), 1);
    EXPECT_EQ(I(node, Node::kLightSampleCount), 5);
    EXPECT_FLOAT_EQ(F(node, Node::kCameraAltitude)[0], 1000.0f);
    EXPECT_FLOAT_EQ(F(node, Node::kCameraHeight)[0], 6361000.0f);
    EXPECT_FLOAT_EQ(F(node, Node::kUnpackZ)[0], 2.0f - 1.0f / 2000.0f);
    EXPECT_FLOAT_EQ(F(node, Node::kCloudDepth)[0], float(M_PI) / 4000.0f);
    EXPECT_FLOAT_EQ(F(node, Node::kRenderViewDirAngle)[0], -0.258819f);
    EXPECT_NEAR(F(node, Node::kQuantiseSize)[0], 0.5f * float(M_PI) * 256.0f, 1e-3f);
    EXPECT_NEAR(F(node, Node::kQuantiseSize)[2], 0.5f * float(M_PI) * 128.0f * 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ(F(node, Node::kDepthVector)[2], 1.0f);

    // The clock: two seconds at the default cloud speed 100, and the wind offset along its axis.
    node.Advance(2.0f);
    node.WriteConstants();
    EXPECT_FLOAT_EQ(F(node, Node::kTime)[0], 100.0f * 0.0002f * 2.0f);
    EXPECT_NEAR(F(node, Node::kCloudPosition)[0], 2.0f / 10000.0f * 2.0f * 100.0f * 0.585f, 1e-6f);

    // (0.5, 0.5, 1, 1) through the matrix, divided by w and by its forward component.
    const float* m = F(node, Node::kScreenToLighting);
    const float in[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    float out[4] = {};
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t r = 0; r < 4; ++r)
            out[c] += in[r] * m[4 * r + c];
    ASSERT_GT(std::fabs(out[3]), 1e-9f);
    const float x = out[0] / out[3], y = out[1] / out[3], z = out[2] / out[3];
    ASSERT_GT(std::fabs(z), 1e-6f);
    EXPECT_NEAR(x / z, 0.0f, 1e-4f);
    EXPECT_NEAR(y / z, 0.0f, 1e-4f);
}

// The sky image's side: 64 with clouds off, 512 at cloud quality 2 (not softened, not
// sharpened), the view's width over the divisor when it follows the view (480 for 1920 at 4, and
// again after the view narrows, or after the clouds go off: the side follows the settings before
// every frame); a view without discs shows neither sun nor moon. A watching view goes quiet while
// its binders' environment entry (the last of that name) holds a texture, and once it holds none
// counts the environment missing from then on.
TEST_F(AtmosphericsConstants, TheSkyImageSizesItselfAfterCloudsAndViewAndWatchesItsEnvironment)
{
    using Sky = fRenderAtmosphericsEnvironmentNode;
    struct Case
    {
        uint32_t quality;
        bool clouds, follow;
        uint32_t side;
    };
    for (const Case& c : {Case{1, false, false, 64}, Case{2, true, false, 512}, Case{1, true, false, 256}, Case{1, true, true, 480},
                          Case{0, true, true, 64}})
    {
        SCOPED_TRACE(c.side);
        fRenderAtmosphericsNode root(c.quality);
        static_cast<fRenderParameterBool*>(root.Parameters().FindParameter(P::kCloudsEnabled))->SetValue(c.clouds);
        PostSkyOptions options;
        options.followView = c.follow;
        options.divisor = 4;
        fRenderTargetPool targets(nullptr);
        Sky sky(nullptr, options);
        sky.SetView(1920, 1080, &targets, nullptr, &root, nullptr);
        EXPECT_EQ(sky.SkySide(), c.side);
        EXPECT_EQ(sky.Blurred(), c.quality <= 1);
        fRenderAtmosphericsCompositeNode composite(nullptr, options.discs);
        composite.SetView(1920, 1080, nullptr, &root, &sky, nullptr, nullptr);
        AtmosphericsPassConstants k;
        BuildAtmosphericsConstants(root.Parameters(), root.Lights(), composite.Frame(), &k);
        EXPECT_EQ(k.sharpen[0], c.quality == 1 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(k.lut[0], 750.5f) << "the table's addressing pair: altitude offset + 0.5";
        EXPECT_FLOAT_EQ(k.lut[1], 1.0f / 20000.0f);
        if (c.follow && c.clouds && c.quality)
        {
            sky.SetView(1280, 720, &targets, nullptr, &root, nullptr);
            EXPECT_EQ(sky.SkySide(), 320u);
            static_cast<fRenderParameterBool*>(root.Parameters().FindParameter(P::kCloudsEnabled))->SetValue(false);
            sky.PrepareResources();
            EXPECT_EQ(sky.SkySide(), 64u) << "clouds off before a frame";
        }
    }
    lights.lights.emplace_back();
    fRenderAtmosphericsNode root(1);
    for (bool discs : {true, false})
    {
        fRenderAtmosphericsCompositeNode composite(nullptr, discs);
        composite.SetView(16, 16, nullptr, &root, nullptr, nullptr, nullptr);
        AtmosphericsPassConstants k;
        BuildAtmosphericsConstants(root.Parameters(), &lights, composite.Frame(), &k);
        EXPECT_EQ(k.composite[2], discs ? 1.0f : 0.0f);
    }

    PostSkyOptions watching;
    watching.watchEnvironment = true;
    fArray<fShaderParameterBinder*> binders;
    fTextureParameterBinder lighting("c_envmapDiffuseTexture", nullptr), capture("c_envmapDiffuseTexture", nullptr);
    fTextureParameterBinder other("c_envmapSpecularTexture", nullptr);
    binders.PushBack(&lighting);
    binders.PushBack(&capture);
    binders.PushBack(&other);
    fRenderTargetPool watchTargets(nullptr);
    Sky sky(nullptr, watching);
    sky.SetView(256, 256, &watchTargets, nullptr, &root, &binders);
    EXPECT_TRUE(sky.Active());
    EXPECT_FALSE(sky.EnvironmentMissing()) << "nothing is missing before a frame";
    struct Watch
    {
        const char* name;
        fTextureParameterBinder* holder;  // the binder that holds a texture (null: none)
        bool active, missing;
    };
    f3dTexture* texture = device->CreateTextureCube(38, 4, 1, kf3dTexture_ShaderResource);
    ASSERT_NE(texture, nullptr);
    fRenderTexture held(texture);
    texture->Release();
    for (const Watch& w : {Watch{"the last entry holds one", &capture, false, false},
                           Watch{"only an earlier entry holds one", &lighting, true, true},
                           Watch{"the last entry holds one again", &capture, false, true}})
    {
        SCOPED_TRACE(w.name);
        lighting.texture = w.holder == &lighting ? &held : nullptr;
        capture.texture = w.holder == &capture ? &held : nullptr;
        sky.OnBeginRender();
        EXPECT_EQ(sky.Active(), w.active);
        EXPECT_EQ(sky.EnvironmentMissing(), w.missing);
        EXPECT_EQ(sky.AtmosphericTexture(), nullptr) << "nothing drawn";
    }
    lighting.texture = capture.texture = nullptr;
}

// The root node makes the clouds' noise volume once, on the first device that asks: 32 texels a
// side of two half floats, with its device resource.
TEST_F(AtmosphericsConstants, TheRootNodeMakesItsNoiseVolumeOnce)
{
    fRenderAtmosphericsNode root(1);
    EXPECT_EQ(root.NoiseVolume(nullptr), nullptr);
    f3dTexture* volume = root.NoiseVolume(device);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->Width(), 32u);
    EXPECT_EQ(volume->Depth(), 32u);
    EXPECT_EQ(volume->Format(), 43u);
    EXPECT_NE(volume->Resource(), nullptr);
    EXPECT_EQ(root.NoiseVolume(device), volume);
}

// The world's one table is the root's only child: before its first frame it has no texture and
// draws nothing; its addressing pair follows the parameters at each frame's start, and it goes to
// every view as "gRTLutTexture" then "gRTLutData" (the root answers for it). A light's layer is
// its place in the list; a light the list lacks, or any light of an empty list, has none.
TEST_F(AtmosphericsConstants, TheWorldsTablePublishesItsPairAndFindsEachLightsLayer)
{
    fRenderAtmosphericsNode root(1);
    fRenderAtmosphericsLutNode* table = root.Table();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(root.Children().head.next->node, table);
    EXPECT_EQ(root.Children().head.next->next, &root.Children().head) << "the table is the only child";
    EXPECT_EQ(table->Table(), nullptr);
    EXPECT_FALSE(table->Drawing());

    table->OnBeginRender();
    EXPECT_FLOAT_EQ(table->AddressingPair()[0], 750.5f);
    EXPECT_FLOAT_EQ(table->AddressingPair()[1], 1.0f / 20000.0f);
    static_cast<fRenderParameterFloat*>(root.Parameters().FindParameter(P::kAltitudeOffset))->SetValue(100.0f);
    static_cast<fRenderParameterFloat*>(root.Parameters().FindParameter(P::kRadiusAtmosphere))->SetValue(6390000.0f);
    table->OnBeginRender();
    EXPECT_FLOAT_EQ(table->AddressingPair()[0], 100.5f);
    EXPECT_FLOAT_EQ(table->AddressingPair()[1], 1.0f / (6390000.0f - root.Parameters().Float(P::kRadiusPlanet)));

    fShaderParameterBinder* binders[SceneViewGlobals::kViewBinders] = {};
    ASSERT_EQ(static_cast<SceneViewGlobals&>(root).ViewBinders(binders), 2u);
    EXPECT_STREQ(static_cast<fParameterBinderBase*>(binders[0])->Name(), "gRTLutTexture");
    EXPECT_STREQ(static_cast<fParameterBinderBase*>(binders[1])->Name(), "gRTLutData");
    EXPECT_FLOAT_EQ(static_cast<fFloat4ParameterBinder*>(binders[1])->value.x, 100.5f);

    EXPECT_EQ(table->FindLightIndex(nullptr), -1);
    TestDirectionalLights query;
    root.SetLightQuery(&query);
    AtmosphericsTestLight foreign;
    EXPECT_EQ(table->FindLightIndex(&foreign), -1) << "an empty list holds no light";
    query.Add(0.0f, -1.0f, 0.0f);
    query.Add(0.0f, 1.0f, 0.0f);
    EXPECT_EQ(table->FindLightIndex(root.Lights()->GetLight(0)), 0);
    EXPECT_EQ(table->FindLightIndex(root.Lights()->GetLight(1)), 1);
    EXPECT_EQ(table->FindLightIndex(&foreign), -1);
}

// The effects built into the program, loaded through the pool: "atmospherics" with its two
// techniques and a parameter for every constant the effect pass writes, "compositeAtmospherics"
// with one technique and the composite's constants and textures; the pass draws the table with
// the packed effect.
TEST_F(AtmosphericsConstants, ThePackedEffectsOfferEveryConstantAndTheirTechniques)
{
    f3dxEffect* effect = LoadAtmosphericsEffect(pool, AtmosphericsEffect::kAtmospherics);
    ASSERT_NE(effect, nullptr) << "the build packs the atmospherics effect";
    loaded.push_back(effect);
    EXPECT_STREQ(effect->Definition()->Name(), "atmospherics");
    EXPECT_EQ(effect->Definition()->TechniqueCount(), 2u);
    lights.lights.resize(1);
    for (Node::Mode mode : {Node::kBackground, Node::kTable})
    {
        Node node(&sources, &lights, nullptr, effect, mode, mode == Node::kBackground);
        for (uint32_t c = 0; c < Node::kConstantCount; ++c)
            EXPECT_NE(node.Handle(Node::Constant(c)), nullptr) << Node::kConstantNames[c];
        node.tableWidth = 128;
        node.tableHeight = 4;
        MarkLightRows(node);
        node.WriteConstants();
        EXPECT_FLOAT_EQ(F(node, Node::kInScatterColour, 1)[0], 0.0f) << "one light: the second is black";
        EXPECT_FLOAT_EQ(F(node, Node::kLightDir, 1)[0], 9.0f) << "and its direction is not written";
        EXPECT_EQ(I(node, Node::kLightSampleCount), 5) << "the table's fixed count, and the parameter's default";
        EXPECT_FLOAT_EQ(F(node, Node::kAtmosphereAltitude)[1], 0.00005f);
    }
    // The table's technique samples nothing; the others wait for their textures.
    pool->SetTechnique(int32_t(Node::kTable));
    EXPECT_TRUE(effect->Apply());

    f3dxEffect* composite = LoadAtmosphericsEffect(pool, AtmosphericsEffect::kComposite);
    ASSERT_NE(composite, nullptr);
    loaded.push_back(composite);
    EXPECT_STREQ(composite->Definition()->Name(), "compositeAtmospherics");
    EXPECT_EQ(composite->Definition()->TechniqueCount(), 1u);
    for (const char* name :
         {"c_screenUVWithZToLightingMatrix", "c_depthVector", "c_grainTexture", "c_grainData", "c_renderIBL",
          "c_atmosphericIBLTexture", "c_numLights", "c_hasLights", "c_lightDir0", "c_lightDir1", "c_lightColour0",
          "c_lightColour1", "c_lightRadius0", "c_lightRadius1", "c_useSharpen", "c_sharpenData", "c_atmosphericLutTexture",
          "c_atmosphericLutTexCoord0", "c_atmosphericLutTexCoord1", "c_atmosphericTexture", "c_atmosphereTextureSize",
          "c_invAtmosphereTextureSize", "c_atmosphereData", "c_sunBrightness", "c_moonBrightness"})
        EXPECT_NE(composite->FindParameter(name, false), nullptr) << name;
}

// The composite's constants over the packed effect: without a sky image only the cube is written
// besides the camera and grain terms; the discs flag and the light count pick the disc variants
// (the count not limited to two); one light leaves the second light's constants and gives its
// table coordinate 0; sharpening only at cloud quality 1; the camera's table altitude.
TEST_F(AtmosphericsConstants, TheCompositeWritesItsVariantsSwitchesAndLights)
{
    using C = fRenderAtmosphericsCompositeConstants;
    f3dxEffect* effect = LoadAtmosphericsEffect(pool, AtmosphericsEffect::kComposite);
    ASSERT_NE(effect, nullptr);
    loaded.push_back(effect);
    C constants(effect);
    for (uint32_t c = 0; c < C::kConstantCount; ++c)
        ASSERT_NE(constants.Handle(C::Constant(c)), nullptr) << C::kConstantNames[c];
    auto f = [&](C::Constant c) { return static_cast<const float*>(effect->ValueAddress(constants.Handle(c)->location)); };
    auto i = [&](C::Constant c) {
        int32_t v;
        std::memcpy(&v, f(c), 4);
        return v;
    };
    const float mark[4] = {9, 9, 9, 9};
    auto markAll = [&] {
        for (C::Constant c : {C::kNumLights, C::kHasLights, C::kLightDir1, C::kLightColour1, C::kSharpenData, C::kLutTexCoord0,
                              C::kLutTexCoord1, C::kUseSharpen})
            effect->SetRawBytes(constants.Handle(c), 0, mark, std::min<uint32_t>(16, constants.Handle(c)->elementSize));
    };
    frCamera camera;
    camera.Transform = fMatrix44::Identity();
    camera.Transform.row[3] = fVector4(0.0f, 249.5f, 0.0f, 1.0f);
    camera.DirtyFlags = frCamera::DirtyAll;
    f3dTexture* sky = device->CreateTexture2D(35, 4, 4, 1, 0, 0, 1, nullptr);
    ASSERT_NE(sky, nullptr);
    C::Frame frame;
    frame.camera = &camera;
    frame.tableData[0] = 750.5f;
    frame.tableData[1] = 1.0f / 20000.0f;
    frame.width = 640;
    frame.height = 480;
    frame.cloudQuality = 2;
    lights.lights.resize(3);
    lights.lights[0].direction[1] = -0.5f;

    markAll();
    constants.Write(*parameters, &lights, frame);
    EXPECT_EQ(i(C::kRenderIBL), 1) << "no sky image: the cube";
    EXPECT_FLOAT_EQ(f(C::kNumLights)[0], 9.0f) << "nothing past the cube is written";
    EXPECT_FLOAT_EQ(f(C::kGrainData)[0], 200.0f);

    frame.atmospheric = sky;
    constants.Write(*parameters, &lights, frame);
    EXPECT_EQ(i(C::kRenderIBL), 0);
    EXPECT_EQ(i(C::kNumLights), 3);
    EXPECT_EQ(i(C::kHasLights), 1);
    EXPECT_FLOAT_EQ(lights.lights[0].askedHorizon, 0.7f);
    EXPECT_FLOAT_EQ(f(C::kLutTexCoord0)[0], 0.3f);
    EXPECT_FLOAT_EQ(f(C::kLutTexCoord0)[1], 0.05f) << "(y + 750.5) / 20000";
    EXPECT_FLOAT_EQ(f(C::kLutTexCoord1)[2], 1.0f);
    EXPECT_NEAR(f(C::kLightRadius0)[0], std::cos(1.069f * 3.14159265f / 180.0f), 1e-6f);
    EXPECT_EQ(i(C::kUseSharpen), 0) << "cloud quality 2";
    EXPECT_FLOAT_EQ(f(C::kSharpenData)[0], 9.0f);
    EXPECT_FLOAT_EQ(f(C::kInvTextureSize)[1], 1.0f / 480.0f);
    EXPECT_FLOAT_EQ(f(C::kAtmosphereData)[0], 5.0f);

    markAll();
    frame.discs = false;
    frame.cloudQuality = 1;
    lights.lights.resize(1);
    constants.Write(*parameters, &lights, frame);
    EXPECT_EQ(i(C::kHasLights), 0) << "no discs in this view";
    EXPECT_EQ(i(C::kNumLights), 1);
    EXPECT_FLOAT_EQ(f(C::kLightDir1)[0], 9.0f) << "one light: the second is not written";
    EXPECT_FLOAT_EQ(f(C::kLutTexCoord1)[0], 0.0f);
    EXPECT_EQ(i(C::kUseSharpen), 1);
    EXPECT_FLOAT_EQ(f(C::kSharpenData)[1], 1.5f);

    markAll();
    lights.lights.clear();
    frame.discs = true;
    constants.Write(*parameters, &lights, frame);
    EXPECT_EQ(i(C::kHasLights), 0);
    EXPECT_FLOAT_EQ(f(C::kLutTexCoord0)[0], 9.0f) << "no lights: no table coordinates";
    void* none[1] = {nullptr};
    effect->SetResources(constants.Handle(C::kAtmosphericTexture), none, 0);
    sky->Release();
}
