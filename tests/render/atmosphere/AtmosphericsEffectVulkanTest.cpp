// The atmosphere's packed effect "atmospherics" drawn full screen on the Vulkan driver (lavapipe in
// CI) with the validation layers on: the table technique's texels against the CPU model of
// AtmosphericsModel.h, and the background technique without lights. One small target each; the
// default build only (sanitizer builds leave the driver out).
#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/AtmosphericsShaders.h"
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

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_ATMOSPHERICS_EFFECT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_ATMOSPHERICS_EFFECT_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_ATMOSPHERICS_EFFECT_SANITIZED)
namespace
{
using Node = fRenderAtmosphericsEffectNode;
constexpr uint8_t kEffectRgba8 = 59, kEffectRgba32f = 1;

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
        out[0] = out[1] = out[2] = out[3] = 1.0f;
    }
};

struct AtmosphericsEffectTestLights final : fRenderAtmosphericsLightList
{
    std::vector<AtmosphericsEffectTestLight> lights;
    uint32_t GetLightCount() const override { return uint32_t(lights.size()); }
    const fRenderAtmosphericsLight* GetLight(uint32_t i) const override { return i < lights.size() ? &lights[i] : nullptr; }
};

class AtmosphericsEffectVulkan : public EffectVulkanFixture
{
protected:
    void SetUp() override
    {
        EffectVulkanFixture::SetUp();
        if (!device)
            return;
        pool = new f3dxEffectPool(device);
        utilities = std::make_unique<fRenderUtilities>(device, pool);
        context = device->ImmediateContext();
        effect = LoadAtmosphericsEffect(pool, AtmosphericsEffect::kAtmospherics);
        sources.parameters = &parameters;
    }
    void TearDown() override
    {
        if (device)
        {
            context->UnbindAll();
            if (effect)
                effect->Release();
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
        if (!r.data)
            return out;
        for (uint32_t y = 0; y < h; ++y)
        {
            const uint8_t* row = static_cast<const uint8_t*>(r.data) + y * r.rowPitch;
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
        f3dView* target = device->CreateRenderTarget(format, uint16_t(w), uint16_t(h), 0x6);
        EXPECT_NE(target, nullptr);
        if (!target)
            return nullptr;
        context->SetRenderTarget(0, target);
        context->Clear(0x1, 0x00000000u, 0.0f, 0);
        node.WriteConstants();
        pool->SetTechnique(int32_t(node.GetMode()));
        EXPECT_TRUE(effect->Apply());
        utilities->DrawFullScreen();
        context->SetRenderTarget(0, nullptr);
        return target;
    }

    f3dxEffectPool* pool = nullptr;
    std::unique_ptr<fRenderUtilities> utilities;
    f3dContext* context = nullptr;
    f3dxEffect* effect = nullptr;
    fRenderAtmosphericsParameters parameters;
    fRenderAtmosphericsSources sources;
    AtmosphericsEffectTestLights lights;
};
}  // namespace

// Both lights' layers of the table, texel by texel (u = 1 below the horizon included), against
// the model's integration with each layer's own scale heights.
TEST_F(AtmosphericsEffectVulkan, TheTableTechniqueDrawsEachLightsTransmittance)
{
    ASSERT_NE(effect, nullptr);
    static_cast<fRenderParameterFloat*>(parameters.FindParameter(fRenderAtmosphericsParameters::kRayleighScaleHeight1))
        ->SetValue(3000.0f);
    lights.lights.resize(2);
    AtmosphericsFrame frame;
    AtmosphericsPassConstants k;
    BuildAtmosphericsConstants(parameters, &lights, frame, &k);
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
    // The table, the noise and the volume the technique samples: small stand-ins.
    std::vector<uint8_t> grey(kAtmosphericsTableWidth * kAtmosphericsTableHeight * 4, 128);
    const f3dTextureInitData layers[2] = {{grey.data(), kAtmosphericsTableWidth * 4, uint32_t(grey.size())},
                                          {grey.data(), kAtmosphericsTableWidth * 4, uint32_t(grey.size())}};
    f3dTexture* table = device->CreateTexture2D(kEffectRgba8, kAtmosphericsTableWidth, kAtmosphericsTableHeight, 1, 0, 0, 2, layers);
    const f3dTextureInitData noiseData = {grey.data(), 4 * 4, 4 * 4 * 4};
    f3dTexture* noise = device->CreateTexture2D(kEffectRgba8, 4, 4, 1, 0, 0, 1, &noiseData);
    fRenderAtmosphericsNode root(0);
    f3dTexture* volume = root.NoiseVolume(device);
    ASSERT_TRUE(table && noise && volume);
    sources.lutTexture = table;
    sources.worleyVolume = volume;
    frCamera camera;
    camera.Transform = fMatrix44::Identity();
    camera.ZNear = 0.5f;
    camera.ZFar = 2000.0f;
    camera.FOVY = 1.5707964f;
    camera.AspectRatio = 1.0f;
    camera.DirtyFlags = frCamera::DirtyAll;
    Node node(&sources, &lights, &camera, effect, Node::kBackground, false);
    node.cloudNoise = noise;
    node.targetWidth = node.targetHeight = 8;
    f3dView* target = Draw(node, 8, 8, kEffectRgba32f);
    ASSERT_NE(target, nullptr);
    const std::vector<float> pixels = ReadBack(target, true);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < 64; ++i)
        wrong += pixels[4 * i] != 0.0f || pixels[4 * i + 1] != 0.0f || pixels[4 * i + 2] != 0.0f || pixels[4 * i + 3] != 1.0f;
    EXPECT_EQ(wrong, 0u);
    target->Release();
    // The effect's bindings hold no reference: drop them before the textures go.
    void* none[1] = {nullptr};
    for (Node::Constant c : {Node::kLutTexture, Node::kCloudNoiseTexture, Node::kCloudWorleyNoiseTexture})
        effect->SetResources(node.Handle(c), none, 0);
    context->UnbindAll();
    for (f3dTexture* t : {table, noise})
        t->Release();
}
#endif
