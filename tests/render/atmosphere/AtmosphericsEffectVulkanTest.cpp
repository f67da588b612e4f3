// The atmosphere's packed effect "atmospherics" drawn full screen on the Vulkan driver (lavapipe in
// CI) with the validation layers on: the table technique's texels against the CPU model of
// AtmosphericsModel.h, the background technique without lights and against the model's sky, and
// the composite's cube, sky and discs. Small targets; the default build only (sanitizer builds
// leave the driver out).
#include "kestro/src/core/kestromath/fHalfFloat.h"
#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/AtmosphericsShaders.h"
#include "render/atmosphere/fRenderAtmosphericsCompositeConstants.h"
#include "render/atmosphere/fRenderAtmosphericsEffectNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/atmosphere/fRenderAtmosphericsParameters.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/frCamera.h"
#include "tests/render/atmosphere/AtmosphericsModel.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through these macros and Clang through __has_feature; both branches
// define the same name, which the guards around the tests read.
#define KESTRO_ATMOSPHERICS_EFFECT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// This check needs an #if of its own: a preprocessor without __has_feature would reject the call
// syntax even behind a defined() test in the same expression.
#define KESTRO_ATMOSPHERICS_EFFECT_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_ATMOSPHERICS_EFFECT_SANITIZED)
namespace
{
using Node = fRenderAtmosphericsEffectNode;
// Format codes handed to the device. The first holds four bytes a texel and the second four
// floats, so a target made with the first must be read with ReadBack's floats set to false, one
// made with the second with true.
constexpr uint8_t kEffectRgba8 = 59, kEffectRgba32f = 1;

// The direction is the way the light travels, not the way to it: a negative y means a light above
// the horizon. The default is a unit vector (0.25 + 0.75 = 1), and tests that overwrite it must
// keep it so, since the model uses it in dot products unnormalised.
struct AtmosphericsEffectTestLight final : fRenderAtmosphericsLight
{
    float direction[3] = {0.0f, -0.5f, 0.8660254f};
    void GetDirection(float out[4]) const override
    {
        std::memcpy(out, direction, sizeof direction);
        out[3] = 0.0f;
    }
    void GetColour(float, float out[4]) const override
    {
        // White at any time of day, so differences between the lights come from their directions
        // and the parameters alone.
        out[0] = out[1] = out[2] = out[3] = 1.0f;
    }
};

struct AtmosphericsEffectTestLights final : fRenderAtmosphericsLightList
{
    // GetLight hands out pointers into this vector, so a resize makes earlier pointers stale; the
    // tests size it before they build constants or draw.
    std::vector<AtmosphericsEffectTestLight> lights;
    uint32_t GetLightCount() const override { return uint32_t(lights.size()); }
    const fRenderAtmosphericsLight* GetLight(uint32_t i) const override { return i < lights.size() ? &lights[i] : nullptr; }
};

// A draw runs in a fixed order: a test sets parameters and lights, makes the textures, points a
// node at `sources`, then calls Draw and ReadBack. The nodes receive the addresses of `sources`
// and `lights`, so changes made there after a node is built but before Draw can still reach the
// shader.
class AtmosphericsEffectVulkan : public EffectVulkanFixture
{
protected:
    void SetUp() override
    {
        EffectVulkanFixture::SetUp();
        // Without a device the members below stay null, and TearDown makes the same check before
        // it touches them.
        if (!device)
            return;
        pool = new f3dxEffectPool(device);
        utilities = std::make_unique<fRenderUtilities>(device, pool);
        context = device->ImmediateContext();
        effect = LoadAtmosphericsEffect(pool, AtmosphericsEffect::kAtmospherics);
        parameters = std::make_unique<fRenderAtmosphericsParameters>();
        // A bare pointer: `parameters` keeps ownership and has to outlive the nodes that read
        // through `sources`.
        sources.parameters = parameters.get();
        root = std::make_unique<fRenderAtmosphericsNode>(0);
    }
    void TearDown() override
    {
        if (device)
        {
            // Unbinding comes first so the context no longer refers to what is released next. The
            // utilities were built on the pool, so they go before it, and the base class ends the
            // device last.
            context->UnbindAll();
            if (effect)
                effect->Release();
            root.reset();
            parameters.reset();
            utilities.reset();
            pool->Release();
        }
        EffectVulkanFixture::TearDown();
    }
    // The w x h target's texels as floats, bytes read as 0..1.
    std::vector<float> ReadBack(f3dView* view, bool floats)
    {
        const uint32_t w = view->Width(), h = view->Height();
        std::vector<float> out(size_t(w) * h * 4);
        f3dLockedRect r = view->Lock(0);
        EXPECT_NE(r.data, nullptr);
        // A failed lock still returns a vector of full size filled with zeros, so callers can
        // index it and fail on values instead of reading past its end.
        if (!r.data)
            return out;
        for (uint32_t y = 0; y < h; ++y)
        {
            // Rows are found by the pitch the lock reports, which may be larger than the width
            // times the texel size.
            const uint8_t* row = static_cast<const uint8_t*>(r.data) + y * r.rowPitch;
            // The loop counts channels, not texels. A float channel starts at byte 4 * i, a byte
            // channel at byte i, and byte 255 becomes 1.0.
            for (uint32_t i = 0; i < w * 4; ++i)
                if (floats)
                    std::memcpy(&out[y * w * 4 + i], row + 4 * i, 4);
                else
                    out[y * w * 4 + i] = float(row[i]) / 255.0f;
        }
        view->Unlock();
        return out;
    }
    // Draws the pass's technique into a new w x h target of `format`.
    f3dView* Draw(Node& node, uint32_t w, uint32_t h, uint8_t format)
    {
        // The caller owns the returned target and releases it after reading it back; a null return
        // has already been recorded as a failure.
        f3dView* target = device->CreateRenderTarget(format, uint16_t(w), uint16_t(h), 0x6);
        EXPECT_NE(target, nullptr);
        if (!target)
            return nullptr;
        context->SetRenderTarget(0, target);
        // Cleared to zero in alpha too, so a pixel the draw misses differs from the alpha of 1
        // that some tests expect.
        context->Clear(0x1, 0x00000000u, 0.0f, 0);
        // Constants and technique have to be in place before Apply, which readies the effect for
        // the draw that follows. The technique index is the node's mode, so the mode values must
        // follow the technique order of the packed effect.
        node.WriteConstants();
        pool->SetTechnique(int32_t(node.GetMode()));
        EXPECT_TRUE(effect->Apply());
        utilities->DrawFullScreen();
        // The target is detached before it is handed back, so the caller can lock and release it
        // while the context no longer draws into it.
        context->SetRenderTarget(0, nullptr);
        return target;
    }

    // The textures the background samples: the two tables as one array (bytes, as the table
    // targets hold them; grey without tables), a grey 2D noise and the root's worley volume.
    bool MakeBackgroundTextures(const PostImage* tables)
    {
        const uint32_t w = kAtmosphericsTableWidth, h = kAtmosphericsTableHeight;
        std::vector<uint8_t> bytes[2];
        for (uint32_t l = 0; l < 2; ++l)
        {
            // The grey fill stays when `tables` is null, because the loop below tests the pointer
            // in its condition. With tables, values are clamped and rounded to the nearest byte:
            // 0.5 gives 127.5 and so 128.
            bytes[l].assign(w * h * 4, 128);
            for (uint32_t i = 0; tables && i < w * h * 4; ++i)
                bytes[l][i] = uint8_t(std::lround(std::clamp(tables[l].v[i], 0.0f, 1.0f) * 255.0f));
        }
        // Each layer gives its data, the bytes of a row and the bytes of the whole layer. Layer 0
        // belongs to light 0 and layer 1 to light 1, the order in which the model indexes its
        // tables.
        const f3dTextureInitData layers[2] = {{bytes[0].data(), w * 4, w * h * 4}, {bytes[1].data(), w * 4, w * h * 4}};
        table = device->CreateTexture2D(kEffectRgba8, uint16_t(w), uint16_t(h), 1, 0, 0, 2, layers);
        const std::vector<uint8_t> grey(4 * 4 * 4, 128);
        const f3dTextureInitData noiseData = {grey.data(), 4 * 4, 4 * 4 * 4};
        noise = device->CreateTexture2D(kEffectRgba8, 4, 4, 1, 0, 0, 1, &noiseData);
        sources.lutTexture = table;
        // The volume belongs to `root`, so ReleaseBackgroundTextures leaves it alone and releases
        // just the table and the noise.
        sources.worleyVolume = root->NoiseVolume(device);
        return table && noise && sources.worleyVolume;
    }
    // Unbinds the background's textures from the effect and releases them.
    void ReleaseBackgroundTextures(Node& node)
    {
        void* none[1] = {nullptr};
        // A count of 0 clears the effect's own bindings, which is separate from unbinding the
        // context below. The node serves only to look up the parameter handles.
        for (Node::Constant c : {Node::kLutTexture, Node::kCloudNoiseTexture, Node::kCloudWorleyNoiseTexture})
            effect->SetResources(node.Handle(c), none, 0);
        context->UnbindAll();
        for (f3dTexture* t : {table, noise})
            if (t)
                t->Release();
        // Cleared so that a second call releases nothing twice and the next MakeBackgroundTextures
        // starts afresh; the mirror test goes through this pair once per pass.
        table = noise = nullptr;
    }
    static void LevelCamera(frCamera& camera, float height)
    {
        // Identity axes look along +z with y up, and the fourth row carries the position. With a
        // 90 degree vertical field of view and an aspect of 1, the view direction's x and y run
        // from -1 to 1 across the screen for z = 1.
        camera.Transform = fMatrix44::Identity();
        camera.Transform.row[3] = fVector4(0.0f, height, 0.0f, 1.0f);
        camera.ZNear = 0.5f;
        camera.ZFar = 2000.0f;
        camera.FOVY = 1.5707964f;
        camera.AspectRatio = 1.0f;
        // The fields above are written directly, so the camera has to be told that everything
        // derived from them is out of date.
        camera.DirtyFlags = frCamera::DirtyAll;
    }

    f3dxEffectPool* pool = nullptr;
    std::unique_ptr<fRenderUtilities> utilities;
    f3dContext* context = nullptr;
    f3dxEffect* effect = nullptr;
    // Made once the symbol table exists: the parameters are found by their interned names.
    std::unique_ptr<fRenderAtmosphericsParameters> parameters;
    fRenderAtmosphericsSources sources;
    AtmosphericsEffectTestLights lights;
    std::unique_ptr<fRenderAtmosphericsNode> root;  // the worley volume's owner
    f3dTexture* table = nullptr;
    f3dTexture* noise = nullptr;
};
}  // namespace

// Both lights' layers of the table, texel by texel (u = 1 below the horizon included), against
// the model's integration with each layer's own scale heights.
TEST_F(AtmosphericsEffectVulkan, TheTableTechniqueDrawsEachLightsTransmittance)
{
    ASSERT_NE(effect, nullptr);
    // Gives the second light a Rayleigh scale height of its own, so drawing a layer with the wrong
    // light's heights would show. It has to be set before the constants are built, or the model
    // would work from the old value.
    static_cast<fRenderParameterFloat*>(parameters->FindParameter(fRenderAtmosphericsParameters::kRayleighScaleHeight1))
        ->SetValue(3000.0f);
    lights.lights.resize(2);
    AtmosphericsFrame frame;
    AtmosphericsPassConstants k;
    BuildAtmosphericsConstants(*parameters, &lights, frame, &k);
    // The table's rows span this height above the planet's radius, so the expected texels depend
    // on it.
    ASSERT_EQ(k.radii[3], 20000.0f) << "the default atmosphere";
    // No camera is passed: a table texel depends on its position, the light index and the
    // atmosphere, not on a view.
    Node node(&sources, &lights, nullptr, effect, Node::kTable, false);
    node.tableWidth = kAtmosphericsTableWidth;
    node.tableHeight = kAtmosphericsTableHeight;
    for (uint32_t layer = 0; layer < 2; ++layer)
    {
        node.lightIndex = layer;
        f3dView* target = Draw(node, kAtmosphericsTableWidth, kAtmosphericsTableHeight, kEffectRgba8);
        ASSERT_NE(target, nullptr);
        const std::vector<float> texels = ReadBack(target, false);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kAtmosphericsTableHeight; ++y)
            for (uint32_t x = 0; x < kAtmosphericsTableWidth; ++x)
            {
                float want[4];
                AtmosphericsModel::TableTexel(k, layer, x, y, want);
                // The bool adds 0 or 1 for each channel. The tolerance is two and a half byte
                // steps, about 0.0098, which covers the rounding of the 8 bit target plus a little
                // arithmetic difference. The expected value is the table before its blur.
                for (int c = 0; c < 4; ++c)
                    wrong += std::fabs(texels[(y * kAtmosphericsTableWidth + x) * 4 + c] - want[c]) > 2.5f / 255.0f;
            }
        EXPECT_EQ(wrong, 0u) << "layer " << layer;
        target->Release();
    }
}

// Without lights the background is black with alpha 1 wherever it looks.
TEST_F(AtmosphericsEffectVulkan, TheBackgroundWithoutLightsIsBlackAndOpaque)
{
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(MakeBackgroundTextures(nullptr));
    frCamera camera;
    LevelCamera(camera, 0.0f);
    // The light list is still empty here, so the constants describe no lights at all; the grey
    // textures are bound all the same, and none of their grey may reach the picture.
    Node node(&sources, &lights, &camera, effect, Node::kBackground, false);
    node.cloudNoise = noise;
    node.targetWidth = node.targetHeight = 8;
    f3dView* target = Draw(node, 8, 8, kEffectRgba32f);
    ASSERT_NE(target, nullptr);
    const std::vector<float> pixels = ReadBack(target, true);
    uint32_t wrong = 0;
    // Compared exactly, since nothing should be integrated without a light. The clear left alpha
    // at 0, so an undrawn pixel counts as wrong as well.
    for (uint32_t i = 0; i < 64; ++i)
        wrong += pixels[4 * i] != 0.0f || pixels[4 * i + 1] != 0.0f || pixels[4 * i + 2] != 0.0f || pixels[4 * i + 3] != 1.0f;
    EXPECT_EQ(wrong, 0u);
    target->Release();
    ReleaseBackgroundTextures(node);
}

// Two lights over the model's tables, looking level from 250 m: every pixel of the view's
// directions (through the screen matrix) matches the model's sky of the same direction within 3%,
// with and without the planet mirror.
TEST_F(AtmosphericsEffectVulkan, TheBackgroundMatchesItsModelAboveAndBelowTheHorizon)
{
    ASSERT_NE(effect, nullptr);
    // Switched off because the model's Sky is called without a cloud layer in this test.
    static_cast<fRenderParameterBool*>(parameters->FindParameter(fRenderAtmosphericsParameters::kCloudsEnabled))->SetValue(0);
    lights.lights.resize(2);
    // Light 0 travels downwards and so stands 30 degrees above the horizon. Light 1 below travels
    // upwards and stands about 37 degrees under it, so the pair exercises both ends of the table's
    // angle range.
    lights.lights[0].direction[0] = -0.4f, lights.lights[0].direction[1] = -0.5f, lights.lights[0].direction[2] = 0.7681146f;
    lights.lights[1].direction[0] = 0.3f, lights.lights[1].direction[1] = 0.6f, lights.lights[1].direction[2] = 0.7416198f;
    frCamera camera;
    LevelCamera(camera, 250.0f);
    AtmosphericsFrame frame;
    // The model works from this frame while the node works from the camera. Both must describe the
    // same view, so position, field of view and aspect are repeated here.
    frame.position[1] = 250.0f;
    frame.fovY = camera.FOVY;
    frame.aspect = 1.0f;
    frame.skySide = 16;
    for (bool mirror : {true, false})
    {
        SCOPED_TRACE(mirror ? "mirror" : "no mirror");
        static_cast<fRenderParameterBool*>(parameters->FindParameter(fRenderAtmosphericsParameters::kPlanetReflectionEnabled))
            ->SetValue(mirror ? 1 : 0);
        AtmosphericsPassConstants k;
        BuildAtmosphericsConstants(*parameters, &lights, frame, &k);
        PostImage tables[2] = {AtmosphericsModel::Table(k, 0), AtmosphericsModel::Table(k, 1)};
        // Rounds the model's tables to the byte steps the texture will hold, so the model and the
        // shader read the same numbers. Converting them to bytes again in MakeBackgroundTextures
        // changes nothing.
        for (PostImage& t : tables)
            for (float& v : t.v)
                v = std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
        ASSERT_TRUE(MakeBackgroundTextures(tables));
        // The shader turns height into a table row with these two values; they are copied from the
        // model's constants so that both sides sample the same row.
        sources.lutScaleBias[0] = k.lut[0];
        sources.lutScaleBias[1] = k.lut[1];
        Node node(&sources, &lights, &camera, effect, Node::kBackground, true);
        node.cloudNoise = noise;
        node.targetWidth = node.targetHeight = 16;
        f3dView* target = Draw(node, 16, 16, kEffectRgba32f);
        ASSERT_NE(target, nullptr);
        const std::vector<float> pixels = ReadBack(target, true);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
            {
                float d[3], want[4];
                // The half moves to the pixel's centre, where the rasteriser evaluates it: pixel 0
                // of 16 is looked up at 1/32.
                AtmosphericsModel::Direction(k, (x + 0.5f) / 16.0f, (y + 0.5f) / 16.0f, d);
                AtmosphericsModel::Sky(k, tables, d, want);
                for (uint32_t c = 0; c < 4; ++c)
                {
                    const float got = pixels[(y * 16 + x) * 4 + c];
                    // Written as a negated <= so that a NaN counts as wrong. The absolute part
                    // keeps near-black channels from failing on tiny differences. The increment
                    // sits in the condition: a sixth bad channel is still counted but no longer
                    // printed.
                    if (!(std::fabs(got - want[c]) <= 2e-5f + 0.03f * std::fabs(want[c])) && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " want " << want[c];
                }
            }
        EXPECT_EQ(wrong, 0u);
        // Pixel (8, 2) has its centre at y = 1 - 2 * 2.5 / 16 = 0.6875, about 34 degrees above the
        // horizon.
        EXPECT_GT(pixels[(2 * 16 + 8) * 4 + 2], pixels[(2 * 16 + 8) * 4 + 0]) << "blue leads red high up";
        target->Release();
        // Has to happen inside the loop, because the next pass builds new tables and overwrites
        // the members.
        ReleaseBackgroundTextures(node);
    }
}

// The cloud layer's variant, looking 35 degrees up from 250 m through a noise image of 16 texels
// and a worley volume of one texel: every pixel against the model's sky with the layer's density,
// normals and lighting factors, and the clouds change the sky they cross.
TEST_F(AtmosphericsEffectVulkan, TheBackgroundsCloudLayerMatchesItsModel)
{
    using P = fRenderAtmosphericsParameters;
    ASSERT_NE(effect, nullptr);
    lights.lights.resize(2);
    lights.lights[0].direction[0] = -0.4f, lights.lights[0].direction[1] = -0.5f, lights.lights[0].direction[2] = 0.7681146f;
    lights.lights[1].direction[0] = 0.3f, lights.lights[1].direction[1] = 0.6f, lights.lights[1].direction[2] = 0.7416198f;
    const float up = 0.6108652f;  // 35 degrees
    frCamera camera;
    LevelCamera(camera, 250.0f);
    // Rotates the camera about its x axis: up becomes (0, 0.819, -0.574) and forward (0, 0.574,
    // 0.819). The frame below repeats the same two vectors for the model.
    camera.Transform.row[1] = fVector4(0.0f, std::cos(up), -std::sin(up), 0.0f);
    camera.Transform.row[2] = fVector4(0.0f, std::sin(up), std::cos(up), 0.0f);
    AtmosphericsFrame frame;
    frame.position[1] = 250.0f;
    frame.up[1] = std::cos(up), frame.up[2] = -std::sin(up);
    frame.forward[1] = std::sin(up), frame.forward[2] = std::cos(up);
    frame.fovY = camera.FOVY;
    frame.skySide = 8;
    AtmosphericsPassConstants k;
    BuildAtmosphericsConstants(*parameters, &lights, frame, &k);
    PostImage tables[2] = {AtmosphericsModel::Table(k, 0), AtmosphericsModel::Table(k, 1)};
    for (PostImage& t : tables)
        for (float& v : t.v)
            v = std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
    ASSERT_TRUE(MakeBackgroundTextures(tables));
    sources.lutScaleBias[0] = k.lut[0];
    sources.lutScaleBias[1] = k.lut[1];

    // The noise: bytes of a hash, the second channel the first moved by (37, 17) = (5, 1) on 16.
    AtmosphericsModel::Clouds clouds;
    constexpr uint32_t kEdge = 16;
    clouds.noise = PostImage(kEdge, kEdge);
    // The multiplications wrap at 32 bits and bind tighter than the shift, so the result is the
    // top byte of the product, where the bits are best mixed.
    auto value = [](uint32_t x, uint32_t y) { return uint8_t(((x * 73856093u) ^ (y * 19349663u)) * 2654435761u >> 24); };
    std::vector<uint8_t> bytes(kEdge * kEdge * 4);
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            uint8_t* t = &bytes[(y * kEdge + x) * 4];
            // Adding kEdge first keeps the differences from going below zero: for x = 0 the source
            // column is (0 + 16 - 5) % 16 = 11.
            t[0] = value(x, y), t[1] = value((x + kEdge - 5) % kEdge, (y + kEdge - 1) % kEdge), t[2] = 0, t[3] = 255;
            // The model gets the bytes divided by 255, the values a sampler returns for this
            // format, rather than the hash at a finer precision.
            for (int c = 0; c < 4; ++c)
                clouds.noise.At(x, y)[c] = float(t[c]) / 255.0f;
        }
    const f3dTextureInitData noiseData = {bytes.data(), kEdge * 4, kEdge * kEdge * 4};
    f3dTexture* cloudNoise = device->CreateTexture2D(kEffectRgba8, kEdge, kEdge, 1, 0, 0, 1, &noiseData);
    clouds.worley[0] = 0.75f, clouds.worley[1] = 0.5f;
    // Red goes in the low half and green in the high half of the texel. Both values are exact as
    // half floats, 0.75 as 0x3A00 and 0.5 as 0x3800, so the texel is 0x38003A00 and no rounding
    // separates shader and model.
    const uint32_t worleyTexel = uint32_t(fFloatToHalf(clouds.worley[0])) | uint32_t(fFloatToHalf(clouds.worley[1])) << 16;
    const f3dTextureInitData worleyData = {&worleyTexel, 4, 4};
    f3dTexture* worley = device->CreateTexture3D(43, 1, 1, 1, 1, kf3dTexture_ShaderResource);  // R16G16f_In16
    ASSERT_TRUE(cloudNoise && worley);
    // The volume is made in two steps: the texture object first, then its resource with the texel,
    // which is attached below before anything samples it.
    f3dTextureResource* resource = device->CreateD3DTexture(worley, &worleyData);
    ASSERT_NE(resource, nullptr);
    worley->SetResource(resource);
    // Replaces the volume from `root` that MakeBackgroundTextures had set. This one belongs to the
    // test, which is why the pointer is cleared again before the texture is released.
    sources.worleyVolume = worley;
    sources.cloudDetail = 1;

    // From here the model's layer is filled from the same parameters the node reads. Wind offset,
    // clock and light wrap keep the struct's defaults.
    const float s = parameters->Float(P::kCloudsScale) / 10000.0f;
    clouds.density = 2.0f * parameters->Float(P::kCloudsDensity);
    clouds.alt = parameters->Float(P::kCloudsAltitude);
    clouds.altMax = clouds.alt + parameters->Float(P::kCloudsDepth);
    // Pi over the layer's depth, so the model's sine is 0 at the base, 1 halfway up and 0 again at
    // the top.
    clouds.depthTerm = float(M_PI) / parameters->Float(P::kCloudsDepth);
    clouds.scale = s;
    // The offset is multiplied by the scale because the model steps in noise space, after
    // positions have been scaled.
    clouds.gradient = s * parameters->Float(P::kCloudsGradientOffset);
    clouds.preCloud = parameters->Float(P::kCloudsPreCloudOpticalScale);
    const fRenderParameterVec4 coverage = parameters->Vector(P::kCloudsCoverage);
    clouds.coverage[0] = coverage.x, clouds.coverage[1] = coverage.y;

    Node node(&sources, &lights, &camera, effect, Node::kBackground, true);
    node.cloudNoise = cloudNoise;
    node.targetWidth = node.targetHeight = 8;
    f3dView* target = Draw(node, 8, 8, kEffectRgba32f);
    ASSERT_NE(target, nullptr);
    const std::vector<float> pixels = ReadBack(target, true);
    uint32_t wrong = 0, changed = 0;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            // The model is evaluated twice, with and without the layer. `clear` decides whether a
            // pixel counts as changed; the shader is compared with `want` alone.
            float d[3], want[4], clear[4];
            AtmosphericsModel::Direction(k, (x + 0.5f) / 8.0f, (y + 0.5f) / 8.0f, d);
            AtmosphericsModel::Sky(k, tables, d, want, &clouds);
            AtmosphericsModel::Sky(k, tables, d, clear);
            bool differs = false;
            for (uint32_t c = 0; c < 4; ++c)
                differs = differs || std::fabs(want[c] - clear[c]) > 0.05f * std::fabs(clear[c]);
            changed += differs;
            for (uint32_t c = 0; c < 4; ++c)
            {
                const float got = pixels[(y * 8 + x) * 4 + c];
                if (!(std::fabs(got - want[c]) <= 2e-5f + 0.05f * std::fabs(want[c])) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " want " << want[c]
                                  << " (without clouds " << clear[c] << ")";
            }
        }
    EXPECT_EQ(wrong, 0u);
    // Guards against an empty success: if the layer missed the view, shader and model would agree
    // without testing any cloud. More than 8 of the 64 pixels must differ by over 5% in some
    // channel.
    EXPECT_GT(changed, 8u) << "the clouds cover part of the view";
    target->Release();
    sources.worleyVolume = nullptr;
    sources.cloudDetail = 0;
    ReleaseBackgroundTextures(node);
    for (f3dTexture* t : {cloudNoise, worley})
        t->Release();
}
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_ATMOSPHERICS_EFFECT_SANITIZED)
// The packed composite over a flat sky image (brightness curve 5c + c, no grain), looking level:
// without a sky image the view's cube fills the view; the sun's disc lights the pixel that looks
// at it unless the view shows no discs; the moon's shows with the sun 10 degrees below the
// horizon and not with the sun up. Either way it covers every pixel of the view (the scene's passes
// draw over it afterwards), the view's corner as much as its centre.
TEST_F(AtmosphericsEffectVulkan, TheCompositeDrawsTheCubeTheSkyAndTheDiscsItsSwitchesChoose)
{
    using C = fRenderAtmosphericsCompositeConstants;
    using P = fRenderAtmosphericsParameters;
    f3dxEffect* composite = LoadAtmosphericsEffect(pool, AtmosphericsEffect::kComposite);
    ASSERT_NE(composite, nullptr);
    // Both grain amounts are set to zero so that the flat image gives values that can be worked
    // out by hand.
    for (uint32_t p : {P::kCompositeGrainTextureAmount, P::kCompositeGrainProceduralAmount})
        static_cast<fRenderParameterFloat*>(parameters->FindParameter(p))->SetValue(0.0f);
    ASSERT_TRUE(MakeBackgroundTextures(nullptr));
    std::vector<float> flat(8 * 8 * 4);
    // With the curve 5c + c these become 0.6, 1.2 and 1.8. The image is flat, so the filter cannot
    // change it wherever a pixel samples.
    for (size_t i = 0; i < flat.size(); i += 4)
        flat[i] = 0.1f, flat[i + 1] = 0.2f, flat[i + 2] = 0.3f, flat[i + 3] = 1.0f;
    const f3dTextureInitData skyData = {flat.data(), 8 * 16, 8 * 8 * 16};
    f3dTexture* sky = device->CreateTexture2D(kEffectRgba32f, 8, 8, 1, 0, 0, 1, &skyData);
    f3dTexture* cube = device->CreateTextureCube(kEffectRgba32f, 4, 1, kf3dTexture_RenderTarget | kf3dTexture_ShaderResource);
    ASSERT_TRUE(sky && cube);
    for (uint32_t face = 0; face < 6; ++face)
    {
        // The view of a face is the caller's to release, and its texels are written through a lock
        // opened with 1, where ReadBack opens its own with 0.
        f3dView* v = cube->GetRenderTargetView(uint16_t(face), 0);
        const f3dLockedRect r = v->Lock(1);
        ASSERT_NE(r.data, nullptr);
        const float texel[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                std::memcpy(static_cast<uint8_t*>(r.data) + size_t(y) * r.rowPitch + x * 16, texel, 16);
        v->Unlock();
        v->Release();
    }
    frCamera camera;
    LevelCamera(camera, 0.0f);
    C constants(composite);
    C::Frame frame;
    frame.camera = &camera;
    frame.grain = noise;
    frame.cube = cube;
    frame.table = table;
    frame.tableData[0] = 750.5f;
    frame.tableData[1] = 1.0f / 20000.0f;
    frame.width = frame.height = 16;
    frame.cloudQuality = 2;
    // Pixel (8, 7) looks along s, just above the horizon.
    const float n = std::sqrt(0.0625f * 0.0625f * 2.0f + 1.0f);
    // The centre of pixel (8, 7) is at x = 2 * 8.5 / 16 - 1 = 0.0625 and y = 1 - 2 * 7.5 / 16 =
    // 0.0625 for z = 1; dividing by n makes the direction a unit vector.
    const float s[3] = {0.0625f / n, 0.0625f / n, 1.0f / n};
    // Captures `frame` by reference, so a switch changed between calls takes effect in the next
    // draw. The lights are read again as well, because the constants are written on each call.
    auto draw = [&](f3dTexture* atmospheric) {
        frame.atmospheric = atmospheric;
        f3dView* target = device->CreateRenderTarget(kEffectRgba32f, 16, 16, 0x6);
        EXPECT_NE(target, nullptr);
        std::vector<float> pixels(16 * 16 * 4);
        if (!target)
            return pixels;
        context->SetRenderTarget(0, target);
        context->Clear(0x1, 0x00000000u, 0.0f, 0);
        constants.Write(*parameters, &lights, frame);
        pool->SetTechnique(0);
        EXPECT_TRUE(composite->Apply());
        utilities->DrawFullScreen();
        context->SetRenderTarget(0, nullptr);
        pixels = ReadBack(target, true);
        target->Release();
        return pixels;
    };
    auto at = [](const std::vector<float>& p, uint32_t x, uint32_t y, uint32_t c) { return p[(y * 16 + x) * 4 + c]; };
    lights.lights.resize(2);
    // Zero is a marker here, not a height. Otherwise y is the direction of travel, so 0.5 puts the
    // light 30 degrees below the horizon, 0.17 almost 10 degrees below, and -0.5 puts it 30
    // degrees above.
    auto aim = [&](uint32_t light, float y) {
        // Light `light` travels towards the viewer from s, or stands at height y out of view.
        float* d = lights.lights[light].direction;
        if (y == 0.0f)
            d[0] = -s[0], d[1] = -s[1], d[2] = -s[2];
        else
            d[0] = 0.0f, d[1] = y, d[2] = -std::sqrt(1.0f - y * y);
    };

    std::vector<float> p = draw(nullptr);
    EXPECT_NEAR(at(p, 3, 12, 0), 0.25f, 1e-5f) << "no sky image: the cube";
    EXPECT_NEAR(at(p, 8, 7, 2), 0.75f, 1e-5f);
    EXPECT_NEAR(at(p, 1, 1, 0), 0.25f, 1e-5f) << "the cube in the view's corner too";
    EXPECT_EQ(at(p, 1, 1, 3), 1.0f);

    aim(0, 0.0f);
    aim(1, 0.5f);
    p = draw(sky);
    EXPECT_NEAR(at(p, 0, 0, 0), 0.6f, 1e-4f) << "the sky in the view's corner too";
    EXPECT_NEAR(at(p, 2, 2, 0), 0.6f, 1e-4f) << "5c + c";
    EXPECT_NEAR(at(p, 2, 2, 2), 1.8f, 1e-4f);
    EXPECT_GT(at(p, 8, 7, 0), 20.0f) << "the sun's disc";
    // A NaN times a grain amount of zero is still a NaN, so this check sees the hash even though
    // the grain adds nothing visible.
    EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](float v) { return std::isfinite(v); })) << "the grain's hash makes no NaN";
    frame.discs = false;
    p = draw(sky);
    EXPECT_NEAR(at(p, 8, 7, 0), 0.6f, 1e-4f) << "no discs in this view";
    frame.discs = true;

    aim(0, 0.17f);
    aim(1, 0.0f);
    p = draw(sky);
    EXPECT_GT(at(p, 8, 7, 0), 5.0f) << "the moon with the sun 10 degrees down";
    EXPECT_NEAR(at(p, 2, 12, 0), 0.6f, 1e-4f);
    // The moon stays aimed at the pixel from the step before; just the sun moves, so the missing
    // disc is due to the sun's height.
    aim(0, -0.5f);
    p = draw(sky);
    EXPECT_NEAR(at(p, 8, 7, 0), 0.6f, 1e-4f) << "no moon while the sun is up";

    void* none[1] = {nullptr};
    for (C::Constant c : {C::kGrainTexture, C::kAtmosphericTexture, C::kLutTexture, C::kIBLTexture})
        composite->SetResources(constants.Handle(c), none, 0);
    context->UnbindAll();
    sky->Release();
    cube->Release();
    // TearDown releases `effect` alone, so this second effect has to go here, after its textures
    // are unbound and while the pool still exists.
    composite->Release();
    // Nothing is drawn with this node; it supplies the handles that ReleaseBackgroundTextures
    // needs.
    Node node(&sources, &lights, nullptr, effect, Node::kTable, false);
    ReleaseBackgroundTextures(node);
}
#endif
