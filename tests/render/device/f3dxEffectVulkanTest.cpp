// An effect from the project's writer drawn on the Vulkan driver (lavapipe in CI) with the
// validation layers on: nested deflate, a selector, a blend state and a point sampler built from
// values, a texture and sampler pair, and vertex constants filled by the effect's program.
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dTexture.h"
#include "tests/support/TestPaths.h"

#include "EffectTestSupport.h"
#include "VulkanDeviceFixture.h"

#include <memory>

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_TEXQUAD_VS) && defined(KESTRO_TEST_TEXQUAD_PS)
using namespace EffectTest;

using f3dxEffectVulkan = EffectVulkanFixture;

TEST_F(f3dxEffectVulkan, AnEffectFromTheWriterDrawsItsTintedTexels)
{
    std::vector<uint8_t> vs, ps;
    std::string error;
    ASSERT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(KESTRO_TEST_TEXQUAD_VS, kVertexKey, 0, 0, vs, &error)) << error;
    ASSERT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(KESTRO_TEST_TEXQUAD_PS, kPixelKey, 1, 1, ps, &error)) << error;
    // The writer is asked for deflate and its result is wrapped in a further deflate chunk, so
    // loading has to inflate twice. The vertex shader comes first, matching the index 0 its chunk
    // was made with.
    const std::vector<uint8_t> file = EffectWriter::WriteDeflateChunk(EffectWriter::WriteEffectFile({vs, ps}, TestEffect(), true));

    auto* pool = new f3dxEffectPool(device);
    fMemoryStream stream(file.data(), file.size());
    fArray<f3dxEffect*> effects;
    ASSERT_TRUE(pool->Load(stream, effects, false));
    ASSERT_EQ(effects.Count(), 1u);
    f3dxEffect* effect = effects[0];

    f3dContext* context = device->ImmediateContext();
    auto quad = std::make_unique<TexturedQuad>(device);
    // Red and green in the top row, blue and white in the bottom row, so a swapped axis or channel
    // changes the picture.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    f3dTextureInitData init = {texels, 8, 16};
    f3dTexture* texture = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, &init);
    f3dView* target = device->CreateRenderTarget(35, 4, 4, 0x6);
    ASSERT_TRUE(quad->layout && quad->vertices && texture && target);

    void* image[1] = {texture};
    ASSERT_TRUE(effect->SetResources(effect->FindParameter("t_image", false), image, 1));
    // Halves red and blue and leaves green and alpha, so the white texel should arrive as about
    // 127.5, 255, 127.5, 255.
    const float tint[4] = {0.5f, 1.0f, 0.5f, 1.0f};
    effect->SetRawValue(effect->FindParameter("g_tint", false), tint);
    ASSERT_TRUE(quad->Draw(context, target, effect));

    f3dLockedRect r = target->Lock(0);
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
        {
            // Each texel covers a block of 2 by 2 pixels. Pixel (3, 1) gives (1 / 2) * 2 + 3 / 2 =
            // 1, the green texel. The tolerance of 1.5 allows for rounding values such as 127.5 to
            // a whole byte.
            const uint8_t* want = texels + ((y / 2) * 2 + x / 2) * 4;
            const uint8_t* got = static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4;
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(got[c], want[c] * tint[c], 1.5) << x << "," << y << " channel " << c;
        }
    target->Unlock();

    // Bindings are dropped before anything is released, and the effect goes before the pool that
    // loaded it.
    context->UnbindAll();
    effect->Release();
    pool->Release();
    quad.reset();
    for (f3dObject* o : {static_cast<f3dObject*>(target), static_cast<f3dObject*>(texture)})
        o->Release();
}
#endif
