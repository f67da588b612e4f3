// Tree textures (cache, generated contents, fallbacks, binding, samplers) and state blocks.
#include "render/device/f3dTexture.h"
#include "render/trees/graphics/CStateBlockf3d.h"
#include "render/trees/graphics/CTreeRenderStateRI.h"
#include "render/trees/graphics/CTreeTextureRI.h"
#include "render/trees/kit/KitRenderData.h"
#include "tests/render/trees/graphics/TreeGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Exercises textures and state blocks that are cached by a string key and counted by use,
// comparing what the device holds with values worked out in the test. The cases follow one path:
// create, check the shared object and its counters, release. The caches, the live texture count
// and the record of the last bound textures are static, so they carry over from case to case. A
// case must therefore release what it creates, or the tear-down's zero checks fail.
class TreeTexturesAndStates : public TreeDeviceFixture
{
protected:
    void TearDown() override
    {
        // These checks come before the base tear-down, which takes the device away from the
        // renderer and clears the accounting.
        EXPECT_EQ(CTreeTextureRI::CacheEntryCount(), 0u);
        EXPECT_EQ(CStateBlockf3d::CacheEntryCount(), 0u);
        EXPECT_EQ(CTexturef3d::LiveCount(), 0u);
        // A texture remembered as bound is not bound again, so a stale record could make the next
        // case skip a bind it expects.
        CTreeTextureRI::ResetLastBound();
        TreeDeviceFixture::TearDown();
    }
    // Mip 0 of a texture, rows packed.
    static std::vector<uint8_t> TexelsOf(f3dTexture* texture, uint32_t bytesPerTexel)
    {
        // Rows are copied one at a time because the locked pitch may be wider than the texels of a
        // row. A failed lock yields an empty vector, which the callers' size or content
        // comparisons catch. The view is released here, so the caller keeps only its texture.
        std::vector<uint8_t> out;
        f3dView* view = texture->GetRenderTargetView(0, 0);
        const f3dLockedRect rect = view->Lock(0);
        const uint32_t row = texture->Width() * bytesPerTexel;
        if (rect.data)
            for (uint32_t y = 0; y < texture->Height(); ++y)
            {
                const auto* p = static_cast<const uint8_t*>(rect.data) + size_t(y) * rect.rowPitch;
                out.insert(out.end(), p, p + row);
            }
        view->Unlock();
        view->Release();
        return out;
    }
};

TEST_F(TreeTexturesAndStates, ColourTexturesAreSharedByName)
{
    CTreeTextureRI a, b;
    ASSERT_TRUE(a.CreateColorTexture(0xFFFFFFFFu));
    ASSERT_TRUE(b.CreateColorTexture(0xFFFFFFFFu));
    EXPECT_EQ(a.device.deviceTexture.Get(), b.device.deviceTexture.Get());
    // Both requests resolve to one name, so there is one device texture with two uses. Its bytes
    // are accounted once: 16 texels of 4 bytes make 64, not 128.
    EXPECT_EQ(CTreeTextureRI::CacheUses("Color_ffffffff"), 2u);
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().BytesOfType(TreeKit::kResourceTexture), 64u);
    const uint32_t white = 0xFFFFFFFFu;
    const auto texels = TexelsOf(a.device.deviceTexture.Get(), 4);
    ASSERT_EQ(texels.size(), 64u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(std::memcmp(texels.data() + 4 * i, &white, 4), 0);
    // Dropping one of two uses must leave the texture alive for the other holder; only the second
    // release empties the accounting.
    EXPECT_TRUE(a.ReleaseDeviceObjects());
    EXPECT_TRUE(b.IsValid());
    EXPECT_EQ(CTreeTextureRI::CacheUses("Color_ffffffff"), 1u);
    EXPECT_TRUE(b.ReleaseDeviceObjects());
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), 0u);

    CTreeTextureRI small;
    ASSERT_TRUE(small.CreateColorTexture(0xFF));
    // The colour is written in hex without leading zeros, so 0xFF becomes "ff" and not "000000ff".
    EXPECT_EQ(small.name, "Color_ff");
    small.ReleaseDeviceObjects();

    // A failed request holds no use: its release leaves the entry another texture made since.
    CTreeTextureRI failed, made;
    // The injected failure is used up by the first request, which is why the same colour can be
    // created straight afterwards.
    platform.FailCall("CreateTexture2D", kGpuInvalidArg);
    EXPECT_FALSE(failed.CreateColorTexture(7));
    EXPECT_EQ(CTreeTextureRI::CacheEntryCount(), 0u);
    ASSERT_TRUE(made.CreateColorTexture(7));
    failed.ReleaseDeviceObjects();
    EXPECT_EQ(CTreeTextureRI::CacheUses("Color_7"), 1u);
    EXPECT_TRUE(made.IsValid());
    made.ReleaseDeviceObjects();
    EXPECT_TRUE(DrainMessages().empty());
}

// The references are written from the formulas, not from the engine's generators.
TEST_F(TreeTexturesAndStates, GeneratedTexturesEqualTheirReferences)
{
    // The three ranges cover the equal-ends case, an inner span and the full byte range.
    struct Range
    {
        float low, high;
    } ranges[] = {{0.5f, 0.5f}, {0.2f, 0.8f}, {0.0f, 1.0f}};
    for (const Range& r : ranges)
    {
        CTreeTextureRI noise;
        ASSERT_TRUE(noise.CreateNoiseTexture(64, 64, r.low, r.high));
        // A request for 64 by 64 comes out as 32 by 32, as both the name and the 1024 expected
        // bytes show.
        EXPECT_EQ(noise.name, "Noise_32x32");
        // The generator is seeded afresh for each range, because each texture's sequence starts
        // again from seed 0. The standard fixes the output of mt19937, so the reference is the
        // same on any platform.
        std::mt19937 random(0);
        const uint32_t a = uint32_t(std::floor(r.low * 255)), b = uint32_t(std::floor(r.high * 255));
        std::vector<uint8_t> expected(32 * 32);
        // The upper end is included. For 0.2 to 0.8 the ends are 51 and 204, giving 51 + random()
        // % 154. With equal ends nothing is drawn and the fill is constant: floor(0.5 * 255) =
        // 127.
        for (uint8_t& v : expected)
            v = uint8_t(a == b ? b : a + random() % (b - a + 1));
        if (r.low == 0.5f)
        {
            EXPECT_EQ(expected[0], 127);
        }
        EXPECT_EQ(TexelsOf(noise.device.deviceTexture.Get(), 1), expected) << r.low << " " << r.high;
        noise.ReleaseDeviceObjects();
    }

    CTreeTextureRI kernel;
    ASSERT_TRUE(kernel.CreatePerlinNoiseKernel());
    EXPECT_EQ(kernel.name, "PerlinNoiseKernel_256x256x4");
    // 256 * 256 texels of 4 bytes are 262144, so just one mip is accounted.
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().BytesOfType(TreeKit::kResourceTexture), 262144u);
    const int n = 256;
    std::vector<float> table(size_t(n) * n);
    std::mt19937 random(42);
    // A 32-bit draw is moved by half a step and divided by 2^32, so a draw of 0 gives a value just
    // above 0. The largest draws may round up to 1.0 as floats, which still scales to 255 and fits
    // a byte.
    for (float& v : table)
        v = float((double(random()) + 0.5) / 4294967296.0);
    // Blends four neighbouring table entries. Coordinates are mirrored at 0 by the absolute value,
    // and the neighbours to the left and above wrap round. For x = -0.5 the mirrored value is 0.5,
    // so column 0 is blended with column 255. The callers below always pass half steps, so f and g
    // are 0.5 and the result is a plain average of four entries.
    auto sample = [&](float x, float y) {
        x = std::fabs(x), y = std::fabs(y);
        const int i = int(std::floor(x)), j = int(std::floor(y));
        const float f = x - float(i), g = y - float(j);
        const int x0 = (i + n) % n, y0 = (j + n) % n, x1 = (x0 + n - 1) % n, y1 = (y0 + n - 1) % n;
        const float s = f * g * table[size_t(y0) * n + x0] + f * (1 - g) * table[size_t(y1) * n + x0] +
                        (1 - f) * g * table[size_t(y0) * n + x1] + (1 - f) * (1 - g) * table[size_t(y1) * n + x1];
        return uint32_t(std::floor(s * 255.0f)) & 0xFF;
    };
    const auto texels = TexelsOf(kernel.device.deviceTexture.Get(), 4);
    ASSERT_EQ(texels.size(), size_t(n) * n * 4);
    // Mismatches are counted so that a wrong generator gives one failure instead of up to 65536.
    uint32_t mismatches = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const float fx = float(x), fy = float(y);
            // The four bytes hold the same noise sampled at the four diagonal half-texel offsets.
            // The order matters: (+,+) is the top byte, then (-,-), (-,+) and (+,-) at the bottom.
            const uint32_t expected = sample(fx + 0.5f, fy + 0.5f) << 24 | sample(fx - 0.5f, fy - 0.5f) << 16 |
                                      sample(fx - 0.5f, fy + 0.5f) << 8 | sample(fx + 0.5f, fy - 0.5f);
            uint32_t got;
            std::memcpy(&got, texels.data() + (size_t(y) * n + x) * 4, 4);
            mismatches += got != expected;
        }
    EXPECT_EQ(mismatches, 0u);
    kernel.ReleaseDeviceObjects();
}

TEST_F(TreeTexturesAndStates, FallbacksBindForMissingLayersAndRepeatsAreSkipped)
{
    CTreeRenderStateRI state;  // no file names at all
    const char* paths[1] = {"1"};
    // A layer with no file name is not a missing texture, so loading succeeds without a message.
    EXPECT_TRUE(LoadRenderStateTextures(state, paths, 1, 1));
    EXPECT_TRUE(DrainMessages().empty());
    ASSERT_TRUE(CTreeTextureRI::InitFallbackTextures());
    EXPECT_EQ(CTreeTextureRI::CacheEntryCount(), 3u);  // three distinct colours
    f3dContext* context = device->ImmediateContext();
    // With the record cleared, the first bind below cannot be skipped as a repeat.
    CTreeTextureRI::ResetLastBound();
    ASSERT_TRUE(BindRenderStateTextures(state, false, 0));
    // Both shader stages must receive the fallback in each of the first six slots.
    for (uint32_t slot = 0; slot < 6; ++slot)
        for (uint32_t stage = 0; stage < 2; ++stage)
            EXPECT_EQ(context->Slots().textures[stage][slot], CTreeTextureRI::Fallback(slot).device.deviceTexture.Get());
    EXPECT_EQ(context->Slots().textures[1][6], nullptr) << "layers 6 and 7 are not bound here";
    // The counter moves only for binds really made, so an unchanged count shows that the repeat
    // was skipped.
    const uint32_t binds = CTreeTextureRI::BindsMade();
    ASSERT_TRUE(BindRenderStateTextures(state, false, 0));
    EXPECT_EQ(CTreeTextureRI::BindsMade(), binds);

    // Mode 2 binds the fallbacks over the state's own textures; mode 1 binds nothing.
    ASSERT_TRUE(state.textures[0].CreateColorTexture(0x12345678u));
    ASSERT_TRUE(BindRenderStateTextures(state, true, 0));
    EXPECT_EQ(context->Slots().textures[1][0], state.textures[0].device.deviceTexture.Get());
    ASSERT_TRUE(BindRenderStateTextures(state, false, 2));
    EXPECT_EQ(context->Slots().textures[1][0], CTreeTextureRI::Fallback(0).device.deviceTexture.Get());
    const uint32_t before = CTreeTextureRI::BindsMade();
    // Success is returned here although nothing is bound; the counter is what tells this mode from
    // the others.
    EXPECT_TRUE(BindRenderStateTextures(state, false, 1));
    EXPECT_EQ(CTreeTextureRI::BindsMade(), before);

    // Samplers live from the first forest render until the last tree texture goes.
    CTexturef3d::BindSamplers();
    EXPECT_TRUE(CTexturef3d::SamplersExist());
    // Two things still hold tree textures here, the state's own layer and the fallbacks, and both
    // must go before the samplers are expected to be gone.
    state.textures[0].ReleaseDeviceObjects();
    CTreeTextureRI::ReleaseFallbackUse();
    EXPECT_EQ(CTreeTextureRI::FallbackUses(), 0u);
    EXPECT_FALSE(CTexturef3d::SamplersExist());
    EXPECT_FALSE(CTreeTextureRI::Fallback(0).IsValid());
}

TEST_F(TreeTexturesAndStates, MissingTexturesReportTheirFallback)
{
    CTreeRenderStateRI state;
    state.record.textures[0] = "Textures/bark.png";
    state.record.textures[3] = "leaves";
    const char* paths[2] = {"7", "x"};
    // Missing files do not make the load fail. Two layers and two search paths give two messages,
    // so a layer is reported once and not once for each path tried.
    EXPECT_TRUE(LoadRenderStateTextures(state, paths, 2, 1));  // no texture source: both fall back
    const auto messages = DrainMessages();
    ASSERT_EQ(messages.size(), 2u);
    // The message carries the name from the record, without any search path added.
    EXPECT_EQ(messages[0], "Failed to load texture [Textures/bark.png]; using fallback");
    EXPECT_FALSE(state.textures[0].IsValid());
}

TEST_F(TreeTexturesAndStates, StateBlocksAreSharedByKey)
{
    TreeKit::RenderStateRecord main;
    main.faceCulling = 1;
    TreePassSettings settings;
    CStateBlockf3d a, b;
    ASSERT_TRUE(InitStateBlock(a, settings, main));
    ASSERT_TRUE(InitStateBlock(b, settings, main));
    EXPECT_EQ(a.key, "00001000");
    EXPECT_EQ(CStateBlockf3d::CacheUses("00001000"), 2u);
    EXPECT_EQ(a.blend.Get(), b.blend.Get());
    EXPECT_NE(a.depthStencilWrite.Get(), nullptr);
    EXPECT_NE(a.maximumBlend.Get(), nullptr);
    // The second block adds a use and no bytes: the total covers one cached set of states.
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().BytesOfType(TreeKit::kResourceStateBlock), 48u);
    ReleaseStateBlock(a);
    EXPECT_EQ(CStateBlockf3d::CacheUses("00001000"), 1u);
    // The remaining holder can still bind after the first one has released its use.
    EXPECT_TRUE(b.Bind());

    // Depth passes carry no override states: overrides bind the device's defaults for them.
    TreeKit::RenderStateRecord depth;
    depth.pass = TreeKit::kPassDepth;
    TreePassSettings noDepth;
    noDepth.depthMode = 2;
    CStateBlockf3d d;
    ASSERT_TRUE(InitStateBlock(d, noDepth, depth));
    EXPECT_EQ(d.depthStencilWrite.Get(), nullptr);
    EXPECT_EQ(d.alphaWriteBlend.Get(), nullptr);
    // The overrides are static and affect blocks bound later, so they are switched off again
    // straight after the bind.
    CStateBlockf3d::SetOverrides(true, false);
    EXPECT_TRUE(d.Bind());
    CStateBlockf3d::SetOverrides(false, false);
    ReleaseStateBlock(d);
    ReleaseStateBlock(b);
    EXPECT_EQ(TreeKit::ResourceAccounting::Global().Count(), 0u);

    // A state the device cannot make fails the block and caches nothing.
    platform.FailCall("CreateBlendState", kGpuInvalidArg, 0, 4);
    CStateBlockf3d failing;
    // Both earlier blocks are released by now, so an entry count of 0 shows that the failed block
    // left nothing behind.
    TreeKit::RenderStateRecord blended = main;
    blended.blending = 1;
    EXPECT_FALSE(InitStateBlock(failing, settings, blended));
    EXPECT_EQ(CStateBlockf3d::CacheEntryCount(), 0u);
    // Releasing a block whose creation failed must not disturb the counters, which the tear-down
    // checks again.
    ReleaseStateBlock(failing);
    // A block that was never initialised refuses to bind.
    EXPECT_FALSE(CStateBlockf3d().Bind());
}

TEST_F(TreeTexturesAndStates, MaterialConstantsAndSortKeys)
{
    TreeKit::WindShaderValues wind;
    // Options at multiples of 3 are off and the rest are on, so option 1 is on while 3 and 15 are
    // off in the checks below.
    for (uint32_t i = 0; i < 28; ++i)
        wind.options[i] = i % 3 != 0;
    // Both tables are indexed by the wind selector, 0 to 9: branch motion is expected for 2, 3 and
    // 5 to 9, frond motion for 3, 6, 8 and 9.
    const bool branch[10] = {false, false, true, true, false, true, true, true, true, true};
    const bool frond[10] = {false, false, false, true, false, false, true, false, true, true};
    for (int32_t m = 0; m <= 2; ++m)
        for (int32_t w = 0; w <= 9; ++w)
        {
            TreeKit::RenderStateRecord r;
            r.lightingMode = m;
            r.windSelector = w;
            r.alphaCutoff = 0.5f;
            r.transmission[0] = 1.0f;
            // 86 floats are 344 bytes. The checks address them by byte offset, which must be a
            // multiple of 4 no greater than 0x154.
            float c[86];
            CTreeRenderStateRI::MaterialConstants(r, TreePassSettings(), &wind, 2.0f, c);
            auto at = [&](uint32_t offset) { return c[offset / 4]; };
            SCOPED_TRACE(testing::Message() << "m " << m << " w " << w);
            // The lighting mode is spread over three flags: mode 0 gives 1,0,0, mode 1 gives 0,1,0
            // and mode 2 gives 1,1,1.
            EXPECT_EQ(at(0x60), (m == 0 || m == 2) ? 1.0f : 0.0f);
            EXPECT_EQ(at(0x64), (m == 1 || m == 2) ? 1.0f : 0.0f);
            EXPECT_EQ(at(0x68), m == 2 ? 1.0f : 0.0f);
            EXPECT_EQ(at(0x14), 1.0f) << "the cut-off scaled without alpha to coverage";
            EXPECT_FLOAT_EQ(at(0x50), 2.0f);
            EXPECT_EQ(at(0x120), w != 0 ? 1.0f : 0.0f);
            EXPECT_EQ(at(0x124), branch[w] ? 1.0f : 0.0f);
            EXPECT_EQ(at(0x128), frond[w] ? 1.0f : 0.0f);
            // Selectors 4 to 9 have a flag each, at 0x12C to 0x140, with at most one set. Selector
            // 6, for example, sets only 0x134; selectors below 4 set none.
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(at(0x12C + 4 * k), w == 4 + k ? 1.0f : 0.0f);
            EXPECT_EQ(at(0x144), w == 0 ? 1.0f : 0.0f);
            EXPECT_EQ(at(0x148), (w == 6 || w == 8 || w == 9) ? 1.0f : 0.0f);
            // Option i sits at 0xB0 + 4 * i, so 1, 3 and 15 are at 0xB4, 0xBC and 0xEC. An option
            // counts only if the selector has the motion it belongs to: any wind, branch or frond.
            EXPECT_EQ(at(0xB4), (wind.options[1] && w != 0) ? 1.0f : 0.0f);
            EXPECT_EQ(at(0xB8 + 4), (wind.options[3] && branch[w]) ? 1.0f : 0.0f);
            EXPECT_EQ(at(0xE8 + 4), (wind.options[15] && frond[w]) ? 1.0f : 0.0f);
        }
    // Left uninitialised on purpose of the check: the zeros must be written by the call itself.
    // Without wind values the whole span of 40 floats is 0, including the flag at 0x144 that
    // selector 0 sets when wind is given.
    float none[86];
    CTreeRenderStateRI::MaterialConstants(TreeKit::RenderStateRecord(), TreePassSettings(), nullptr, 1.0f, none);
    for (uint32_t offset = 0xB0; offset <= 0x14C; offset += 4)
        EXPECT_EQ(none[offset / 4], 0.0f) << offset;

    // The key is a running hash, h * 65599 + character, over 'v', 'p' and '0' when both names are
    // empty. That gives 507788345654, which is past 32 bits, so the reference is computed in 64.
    const uint64_t vp0 = (uint64_t('v') * 65599u + uint64_t('p')) * 65599u + uint64_t('0');
    EXPECT_EQ(CTreeRenderStateRI::SortKey("", "", 0), int64_t(vp0));
    EXPECT_EQ(CTreeRenderStateRI::SortKey("a", "b", 1), CTreeRenderStateRI::SortKey("a", "b", 1));
    // The number takes part in the key, so equal names alone do not make equal keys.
    EXPECT_NE(CTreeRenderStateRI::SortKey("a", "b", 1), CTreeRenderStateRI::SortKey("a", "b", 2));
}
} // namespace
