// Texture arrays and volumes through an effect on the Vulkan driver (lavapipe in CI, validation
// layers on): an effect the writer gives a 2D-array and a 3D texture parameter (AddPixelTexture)
// draws a shader that fetches one layer's texel and one volume texel; the read-back target shows
// them. A one-layer texture in the array's slot is seen as an array, and a texture of another shape
// than the shader declares reads zero, without a validation error.
#include "kestro/src/platform/gpu/SpirvImageBindings.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/support/TestPaths.h"

#include <memory>

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_TEXQUAD_VS) && defined(KESTRO_TEST_SHAPESQUAD_PS)
namespace
{
using namespace EffectTest;

using TextureShapesVulkan = EffectVulkanFixture;

// The test effect with the array at slot 0 and the volume at slot 1 in place of its image; the
// vertex constants' tint picks the texels.
EffectWriter::Effect ShapesEffect()
{
    EffectWriter::Effect e = TestEffect();
    e.name = "Shapes";
    e.techniques[0].variants[0].pixel.pairs.clear();
    EffectWriter::AddPixelTexture(e, {"t_layers", SpirvImages::kShape2DArray, 0, false});
    EffectWriter::AddPixelTexture(e, {"t_volume", SpirvImages::kShape3D, 1, true});
    return e;
}

// A texel's colour: layer or volume texel i gets a distinct RGBA.
uint32_t ShapeTexel(uint32_t i)
{
    return 0xFF000000u | ((i * 37u + 11u) & 0xFFu) << 16 | ((i * 53u + 5u) & 0xFFu) << 8 | ((i * 71u + 3u) & 0xFFu);
}
} // namespace

TEST_F(TextureShapesVulkan, AnEffectSamplesTheLayerAndTheVolumeTexelItIsGiven)
{
    std::vector<uint8_t> vs, ps;
    std::string error;
    ASSERT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(KESTRO_TEST_TEXQUAD_VS, kVertexKey, 0, 0, vs, &error)) << error;
    ASSERT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(KESTRO_TEST_SHAPESQUAD_PS, kPixelKey, 1, 3, ps, &error)) << error;
    // The writer's check holds the effect to the shader's declarations.
    std::vector<uint32_t> spirv;
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_SHAPESQUAD_PS, spirv));
    uint8_t shapes[SpirvImages::kBindings];
    ASSERT_TRUE(SpirvImages::ReadShapes(spirv.data(), spirv.size(), 1, shapes));
    const EffectWriter::Effect written = ShapesEffect();
    const std::vector<EffectWriter::TextureBinding> bindings = {{"t_layers", SpirvImages::kShape2DArray, 0, false},
                                                                {"t_volume", SpirvImages::kShape3D, 1, true}};
    EXPECT_TRUE(EffectWriter::CheckPixelTextures(written, bindings, shapes, &error)) << error;

    auto* pool = new f3dxEffectPool(device);
    f3dxEffect* effect = LoadOneEffect(pool, EffectWriter::WriteEffectFile({vs, ps}, written, false));
    ASSERT_NE(effect, nullptr);
    const f3dxEffectParam* layersParam = effect->FindParameter("t_layers", false);
    const f3dxEffectParam* volumeParam = effect->FindParameter("t_volume", false);
    const f3dxEffectParam* tint = effect->FindParameter("g_tint", false);
    ASSERT_TRUE(layersParam && volumeParam && tint);

    // Three layers of 2 x 2, a one-layer texture, a 4 x 4 x 4 volume.
    std::vector<uint32_t> layerTexels(3 * 4);
    for (uint32_t l = 0; l < 3; ++l)
        for (uint32_t t = 0; t < 4; ++t)
            layerTexels[l * 4 + t] = ShapeTexel(l * 4 + t);
    const f3dTextureInitData layerInit[3] = {{&layerTexels[0], 8, 16}, {&layerTexels[4], 8, 16}, {&layerTexels[8], 8, 16}};
    f3dTexture* layers = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 3, layerInit);
    f3dTexture* single = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, &layerInit[1]);
    f3dTexture* volume = device->CreateTexture3D(35, 4, 4, 4, 1, 0);
    ASSERT_TRUE(layers && single && volume);
    f3dSurface* surface = volume->GetSurface(0);
    ASSERT_NE(surface, nullptr);
    const f3dLockedRect rect = surface->Lock();
    ASSERT_NE(rect.data, nullptr);
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const uint32_t texel = ShapeTexel(100 + (z * 4 + y) * 4 + x);
                std::memcpy(static_cast<uint8_t*>(rect.data) + uint64_t(z) * rect.depthPitch + uint64_t(y) * rect.rowPitch + x * 4,
                            &texel, 4);
            }
    surface->Unlock();
    surface->Release();

    f3dContext* context = device->ImmediateContext();
    auto quad = std::make_unique<TexturedQuad>(device);
    f3dView* target = device->CreateRenderTarget(35, 8, 2, 0x6);
    ASSERT_TRUE(quad->layout && quad->vertices && target);
    struct Case
    {
        const char* what;
        f3dTexture* array;
        f3dTexture* volume;
        float layer, x, y, z;
        uint32_t left, right;  // the texels expected on each half (0: reads zero)
    };
    const Case cases[] = {
        {"layer 2, volume texel (1, 2, 3)", layers, volume, 2, 1, 2, 3, ShapeTexel(8), ShapeTexel(100 + 57)},
        {"layer 0, volume texel (3, 0, 1)", layers, volume, 0, 3, 0, 1, ShapeTexel(0), ShapeTexel(100 + 19)},
        {"a one-layer texture as the array", single, volume, 0, 0, 0, 0, ShapeTexel(4), ShapeTexel(100)},
        {"a 2D texture as the volume", layers, single, 1, 0, 0, 0, ShapeTexel(4), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const float pick[4] = {c.layer, c.x, c.y, c.z};
        effect->SetRawValue(tint, pick);
        void* arrayObjects[1] = {c.array};
        void* volumeObjects[1] = {c.volume};
        ASSERT_TRUE(effect->SetResources(layersParam, arrayObjects, 1));
        ASSERT_TRUE(effect->SetResources(volumeParam, volumeObjects, 1));
        ASSERT_TRUE(quad->Draw(context, target, effect));
        uint32_t texels[2] = {};
        ASSERT_TRUE(ReadTargetTexels(target, 1, {1, 6}, 4, texels));
        EXPECT_EQ(texels[0], c.left);
        EXPECT_EQ(texels[1], c.right);
    }
    effect->SetResources(layersParam, nullptr, 0);
    effect->SetResources(volumeParam, nullptr, 0);
    context->UnbindAll();
    effect->Release();
    pool->Release();
    quad.reset();
    target->Release();
    layers->Release();
    single->Release();
    volume->Release();
}
#endif
