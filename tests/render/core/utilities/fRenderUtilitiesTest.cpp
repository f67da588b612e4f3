// The pass object on the recording device: the built-in effect and compute shaders, dispatch
// sizes and constant bytes, the lookup textures and BMP files.
#include "render/core/utilities/fRenderUtilities.h"

#include "tests/render/core/RenderScratchFiles.h"
#include "tests/render/device/DeviceTestSupport.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/utilities/fBufferByteWriter.h"
#include "render/core/utilities/fRenderCameraView.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dxEffectFormat.h"
#include "render/device/f3dxSamplerPair.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct FixedCamera final : fRenderCameraView
{
    float nearDistance, farDistance;
    FixedCamera(float n, float f) : nearDistance(n), farDistance(f) {}
    float GetNearDistance() const override { return nearDistance; }
    float GetFarDistance() const override { return farDistance; }
};

float ConstantFloatAt(const uint8_t* bytes, uint32_t offset)
{
    float v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}
int32_t ConstantIntAt(const uint8_t* bytes, uint32_t offset)
{
    int32_t v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}

// The bytes a buffer holds now, read through a lock.
std::vector<uint8_t> ConstantBufferBytes(f3dBuffer* buffer, uint32_t n)
{
    // The result starts as n zero bytes and stays that way if the lock gives null, so a failed
    // lock shows up as wrong constants in the caller and not as a crash.
    std::vector<uint8_t> out(n);
    if (void* at = buffer->Lock(1))
    {
        std::memcpy(out.data(), at, n);
        buffer->Unlock();
    }
    return out;
}
} // namespace

class RenderUtilities : public RecordingDeviceFixture
{
protected:
    // The symbol table is made before the device and released after it in TearDown. The pass
    // object is built last and deleted first, while the device and pool it was given still exist.
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        RecordingDeviceFixture::SetUp();
        pool = new f3dxEffectPool(device);
        utilities = new fRenderUtilities(device, pool);
    }
    void TearDown() override
    {
        delete utilities;
        pool->Release();
        RecordingDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    f3dView* Target(uint32_t w, uint32_t h, uint32_t format = 38)
    {
        // The reference belongs to the views list, so a test that calls this has to call
        // ReleaseTargets before it ends. Width and height are cut to 16 bits, the format to 8.
        f3dView* v = device->CreateRenderTarget(uint8_t(format), uint16_t(w), uint16_t(h), 0x6 | 0x80);
        views.push_back(v);
        return v;
    }
    void ReleaseTargets()
    {
        for (f3dView* v : views)
            v->Release();
        views.clear();
    }

    f3dxEffectPool* pool = nullptr;
    fRenderUtilities* utilities = nullptr;
    std::vector<f3dView*> views;
};

TEST_F(RenderUtilities, TheBuiltInImageLoadsWithItsTechniquesAndComputeShaders)
{
    f3dxEffect* effect = utilities->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->Definition()->Name(), "fRenderUtilities");
    EXPECT_EQ(effect->Definition()->TechniqueCount(), 11u);
    EXPECT_EQ(effect->Definition()->ParameterCount(), fRenderUtilities::kParameterCount);
    for (uint32_t i = 0; i < fRenderUtilities::kParameterCount; ++i)
        EXPECT_NE(utilities->GetParameter(fRenderUtilities::Parameter(i)), nullptr) << i;
    EXPECT_EQ(utilities->CountComputeShaders(), 52u);
    // Of slots 0 to 15 these four are the ones with both bit 3 and bit 1 set, 10 being 1010 and 15
    // being 1111. Code that picks a slot has to keep away from them.
    for (uint32_t empty : {10u, 11u, 14u, 15u})
        EXPECT_EQ(utilities->GetDownsampleSet()->shaders[empty], nullptr);
    // Every technique applies once its textures are set.
    const uint8_t texels[16] = {};
    f3dTextureInitData init = {texels, 8, 16};
    f3dTexture* texture = device->CreateTexture2D(59, 2, 2, 1, 0, 0, 1, &init);
    f3dTexture* volume = device->CreateTexture3D(59, 2, 2, 2, 1, 0);
    f3dSamplerState* sampler = device->GetSamplerState(kf3dDefaultSamplerDesc);
    f3dxSamplerPair* pair = f3dxSamplerPair::Create(texture, sampler);
    void* t2d[1] = {texture};
    void* t3d[1] = {volume};
    void* pairs[1] = {pair};
    for (auto p : {fRenderUtilities::kSrcTexture, fRenderUtilities::kSrcTexture2, fRenderUtilities::kSrcBlendTexture})
        ASSERT_TRUE(effect->SetResources(utilities->GetParameter(p), t2d, 1));
    ASSERT_TRUE(effect->SetResources(utilities->GetParameter(fRenderUtilities::kSrcTexture3D), t3d, 1));
    ASSERT_TRUE(effect->SetResources(utilities->GetParameter(fRenderUtilities::kSrcSampler), pairs, 1));
    for (int32_t t = 0; t < 11; ++t)
    {
        pool->SetTechnique(t);
        EXPECT_TRUE(effect->Apply()) << t;
    }
    // The object parameters are emptied and the context unbound before the releases below, so that
    // nothing still refers to the textures, the pair or the sampler when the test gives up its
    // references.
    for (uint32_t p = 0; p < fRenderUtilities::kParameterCount; ++p)
        if (utilities->GetParameter(fRenderUtilities::Parameter(p))->HoldsObjects())
            effect->SetResources(utilities->GetParameter(fRenderUtilities::Parameter(p)), nullptr, 0);
    device->ImmediateContext()->UnbindAll();
    // The pair is released by kind through the format helper, and before the sampler and texture
    // it was made from.
    f3dxReleaseObject(f3dxFormat::kKindSamplerPair, pair);
    sampler->Release();
    texture->Release();
    volume->Release();
}

TEST_F(RenderUtilities, TechniquesCarryTheirBlendAndDepthStates)
{
    f3dxEffect* effect = utilities->GetEffect();
    ASSERT_NE(effect, nullptr);
    pool->SetTechnique(fRenderUtilities::kTechClear);
    ASSERT_TRUE(effect->Apply());
    // The effect's own state objects, where the writer placed them in the instance bank.
    auto held = [&](uint32_t offset) {
        // ValueAddress gives the address of a slot, and the slot holds the object pointer. A null
        // address is turned into a null object, which fails the comparisons below instead of
        // crashing.
        void* const* at = static_cast<void* const*>(effect->ValueAddress(f3dxFormat::Location(f3dxFormat::kBankInstance, offset)));
        return at ? *at : nullptr;
    };
    // Blending is on for every target, with one factor pair for colour and alpha alike. The
    // pointer comparisons below rely on the device handing back the same object for an equal
    // description.
    auto blend = [&](uint32_t src, uint32_t dst) {
        f3dBlendDesc d = kf3dDefaultBlendDesc;
        for (uint8_t& e : d.blendEnable)
            e = 1;
        d.srcBlend = d.srcBlendAlpha = src;
        d.destBlend = d.destBlendAlpha = dst;
        return device->GetBlendState(d);
    };
    f3dBlendState* off = device->GetBlendState(kf3dDefaultBlendDesc);
    f3dBlendState* alpha = blend(4, 5);
    f3dBlendState* additive = blend(1, 1);
    f3dDepthStencilDesc noDepth = kf3dDefaultDepthStencilDesc;
    noDepth.depthEnable = 0;
    f3dDepthStencilState* depth = device->GetDepthStencilState(noDepth);
    // The four slots sit 8 bytes apart, one 64-bit pointer each. A change to the values placed
    // before them in the instance bank moves these offsets.
    EXPECT_EQ(held(0xF0), off);
    EXPECT_EQ(held(0xF8), alpha);
    EXPECT_EQ(held(0x100), additive);
    EXPECT_EQ(held(0x108), depth);
    // The Get calls above gave the test references of its own, which are returned here once the
    // comparisons are done.
    for (f3dObject* o : {static_cast<f3dObject*>(off), static_cast<f3dObject*>(alpha), static_cast<f3dObject*>(additive),
                         static_cast<f3dObject*>(depth)})
        o->Release();
    device->ImmediateContext()->UnbindAll();
}

TEST_F(RenderUtilities, DownsampleDispatchesOneThreadPerLastLevelTexel)
{
    f3dComputeState* state = device->CreateComputeState(device->ImmediateContext());
    ASSERT_NE(state, nullptr);
    fDownsampleShaderSet* set = utilities->GetDownsampleSet();
    f3dView* one = Target(1, 1);
    f3dUnorderedAccessView* uav = f3dView::CreateUnorderedAccessView(device, Target(1, 1), 38);
    // A 1 by 1 source must still round up to one group on each axis, because a dispatch with a
    // zero count does nothing.
    fRenderDispatchSize d = utilities->DispatchCompute(set, state, one, uav, uav, uav, uav, 0.0f, 1.0f, 0.0f, 0, 0);
    EXPECT_EQ(d.x, 1u);
    EXPECT_EQ(d.y, 1u);
    EXPECT_EQ(d.z, 1u);

    f3dView* hd = Target(1920, 1080);
    // Two outputs are given, so the last level is a quarter of the source on a side, 480 by 270.
    // At 8 by 8 threads a group that is 60 groups across and 33.75, rounded up to 34, down.
    d = utilities->DispatchCompute(set, state, hd, uav, uav, nullptr, nullptr, 2.0f, 6.0f, 0.5f, 1, 1);
    EXPECT_EQ(d.x, 60u);
    EXPECT_EQ(d.y, 34u);
    const std::vector<uint8_t> cb = ConstantBufferBytes(set->constantBuffer, 32);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 0), 1.0f / 480.0f);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 4), 1.0f / 270.0f);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 8), 1.0f / 1920.0f);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 12), 1.0f / 1080.0f);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 16), 2.0f);
    // The ramp is stored as its start and the reciprocal of its width: low 2 and high 6 give 1 /
    // (6 - 2) = 0.25. High itself follows at offset 24.
    EXPECT_EQ(ConstantFloatAt(cb.data(), 20), 0.25f);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 24), 6.0f);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 28), 0.5f);
    // An empty second output leaves its slot empty and still lets the third count.
    d = utilities->DispatchCompute(set, state, hd, uav, nullptr, uav, nullptr, 0.0f, 1.0f, 0.0f, 0, 0);
    // The size follows the number of outputs given, not the position of the last one: two of them
    // give 60 as before, while a third level of 240 texels would give 30.
    EXPECT_EQ(d.x, 60u);
    uav->Release();
    state->Release();
    ReleaseTargets();
}

TEST_F(RenderUtilities, BlurDispatchesPerSourceTexelAndWritesItsConstants)
{
    f3dComputeState* state = device->CreateComputeState(device->ImmediateContext());
    fBlurShaderSet* set = utilities->GetBlurSet();
    f3dView* source = Target(640, 360);
    f3dUnorderedAccessView* uav = f3dView::CreateUnorderedAccessView(device, Target(640, 360), 38);
    fRenderDispatchSize d = utilities->DispatchComputeScaled(set, state, source, nullptr, uav, 640, 360, 640, 360, 0.75f, 1, 0);
    EXPECT_EQ(d.x, 80u);
    EXPECT_EQ(d.y, 45u);
    std::vector<uint8_t> cb = ConstantBufferBytes(set->constantBuffer, 36);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 0), 1.0f / 640.0f);
    // These are the last valid texel indices, size minus one, unlike the depth pass below, which
    // stores the full size.
    EXPECT_EQ(ConstantIntAt(cb.data(), 8), 639);
    EXPECT_EQ(ConstantIntAt(cb.data(), 12), 359);
    EXPECT_EQ(ConstantIntAt(cb.data(), 24), 1);
    EXPECT_EQ(ConstantIntAt(cb.data(), 28), 1);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 32), 0.75f);
    d = utilities->DispatchComputeScaled(set, state, source, source, uav, 320, 180, 1280, 720, 1.0f, 0, 1);
    // The counts stay at 80 and 45, which fits the 640 by 360 of the views themselves. The sizes
    // passed in would give 40 groups for 320 or 160 for 1280, so they reach the constants but not
    // the dispatch.
    EXPECT_EQ(d.x, 80u);
    EXPECT_EQ(d.y, 45u);
    cb = ConstantBufferBytes(set->constantBuffer, 36);
    // Output texels per source texel on each axis: 1280 / 320 = 4 and 720 / 180 = 4.
    EXPECT_EQ(ConstantIntAt(cb.data(), 24), 4);
    EXPECT_EQ(ConstantIntAt(cb.data(), 28), 4);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 16), 1.0f / 1280.0f);
    d = utilities->DispatchComputeWithShader(utilities->GetCombineSet(), state, utilities->GetCombineSet()->shaders[3],
                                             source, source, uav, 17, 9);
    EXPECT_EQ(d.x, 3u);
    EXPECT_EQ(d.y, 2u);
    uav->Release();
    state->Release();
    ReleaseTargets();
}

TEST_F(RenderUtilities, DepthResolvesCoverTheSourceAndUnpackTheCamera)
{
    fDepthResolveShaderSet* set = utilities->GetDepthResolveSet();
    f3dView* source = Target(1, 37, 86);
    f3dUnorderedAccessView* uav = f3dView::CreateUnorderedAccessView(device, Target(1, 37), 38);
    fRenderDispatchSize d = utilities->ResolveDepth(set, source, uav);
    // The same 37 rows need three groups here and two in the combined pass below, so the two
    // resolves cannot share one group count.
    EXPECT_EQ(d.x, 1u);
    EXPECT_EQ(d.y, 3u);
    d = utilities->ResolveDepthAndHiZ(set, source, uav, uav, uav, FixedCamera(0.5f, 1000.0f));
    EXPECT_EQ(d.x, 1u);  // a 1-pixel-wide source: one group across
    EXPECT_EQ(d.y, 2u);
    const std::vector<uint8_t> cb = ConstantBufferBytes(set->constantBuffer, 16);
    // The constants feed distance = 1 / (z * a + b) with a = 1/near - 1/far and b = 1/far. Here a
    // is 1.999 and b is 0.001, so a stored depth of 1 gives the near 0.5 and 0 gives the far 1000.
    EXPECT_EQ(ConstantFloatAt(cb.data(), 0), 1.0f / 0.5f - 1.0f / 1000.0f);
    EXPECT_EQ(ConstantFloatAt(cb.data(), 4), 1.0f / 1000.0f);
    EXPECT_EQ(ConstantIntAt(cb.data(), 8), 1);
    EXPECT_EQ(ConstantIntAt(cb.data(), 12), 37);
    uav->Release();
    ReleaseTargets();
}

TEST_F(RenderUtilities, LookupTexturesHoldTheirFixedData)
{
    f3dTexture* rotation = fRenderUtilities::CreateRotationNoiseTexture(device);
    f3dTexture* bytes = fRenderUtilities::CreateByteNoiseTexture(device);
    f3dTexture* table = fRenderUtilities::CreateSymmetricTableTexture(device);
    ASSERT_TRUE(rotation && bytes && table);
    EXPECT_EQ(table->MipCount(), 7);

    f3dView* view = bytes->GetRenderTargetView(0, 0);
    f3dLockedRect r = view->Lock(0);
    ASSERT_NE(r.data, nullptr);
    const uint8_t firstRow[16] = {241, 36, 107, 192, 68, 178, 126, 186, 58, 162, 14, 137, 251, 19, 211, 44};
    EXPECT_EQ(std::memcmp(r.data, firstRow, 16), 0);
    view->Unlock();
    view->Release();

    view = rotation->GetRenderTargetView(0, 0);
    r = view->Lock(0);
    ASSERT_NE(r.data, nullptr);
    // Every texel is a 2 by 2 rotation in signed bytes with length 127. Rounding moves the cosine
    // and sine by up to half a step, which shifts the squared length by about 180 at most, so the
    // allowance of 254 covers it.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            const int8_t* t = static_cast<const int8_t*>(r.data) + y * r.rowPitch + 4 * x;
            EXPECT_EQ(t[0], t[3]);
            EXPECT_EQ(t[1], -t[2]);
            EXPECT_NEAR(double(t[0]) * t[0] + double(t[1]) * t[1], 127.0 * 127.0, 2.0 * 127.0);
        }
    view->Unlock();
    view->Release();

    for (uint32_t level = 0; level < 7; ++level)
    {
        const uint32_t n = 512u >> level;
        view = table->GetRenderTargetView(0, uint8_t(level));
        r = view->Lock(0);
        ASSERT_NE(r.data, nullptr) << level;
        const auto* t = static_cast<const uint8_t*>(r.data);
        // Compares the part above the diagonal with its mirror image. The 512 level alone has
        // 130,816 pairs, so the check is an assert that stops at the first bad one.
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = y + 1; x < n; ++x)
                ASSERT_EQ(t[y * r.rowPitch + x], t[x * r.rowPitch + y]) << level << " " << x << "," << y;
        view->Unlock();
        view->Release();
    }
    rotation->Release();
    bytes->Release();
    table->Release();
}

TEST_F(RenderUtilities, MipsOfASingleLevelTextureOnlyUnbindTargets)
{
    f3dTexture* texture = device->CreateTexture2D(59, 4, 4, 1, 0, 0, 1, nullptr);
    f3dView* colour = Target(4, 4, 59);
    f3dView* depth = device->CreateRenderTarget(86, 4, 4, 0x1);
    f3dContext* context = device->ImmediateContext();
    // Both targets are bound beforehand, so finding them null afterwards proves that the call
    // removed them although it had no level to build.
    context->SetRenderTarget(0, colour);
    context->SetDepthStencil(depth);
    const uint32_t textures = device->TextureCount();
    platform.ClearLog();
    utilities->GenerateMips(texture);
    EXPECT_EQ(context->Target(0), nullptr);
    EXPECT_EQ(context->DepthTarget(), nullptr);
    // Releases are queued, so the queue has to run before counting; a scratch texture already let
    // go could otherwise still be counted.
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->TextureCount(), textures);  // the scratch texture is gone again
    for (const std::string& call : platform.Log())
        EXPECT_EQ(call.find("Draw"), std::string::npos) << call;
    context->UnbindAll();
    depth->Release();
    texture->Release();
    ReleaseTargets();
}

TEST(RenderUtilitiesBytes, ByteWriterStopsAtItsEnd)
{
    uint8_t block[4] = {};
    // The end is one byte short of the block, which leaves block[3] as a guard. The word goes out
    // low byte first as 0D, 0C, 0B; then the writer is at its end and 0A is dropped.
    fBufferByteWriter out(block, block + 3);
    uint8_t* at = out.PutWord(block, 0x0A0B0C0D, 4);
    EXPECT_EQ(at, block + 3);
    EXPECT_EQ(block[0], 0x0D);
    EXPECT_EQ(block[2], 0x0B);
    EXPECT_EQ(block[3], 0);
    EXPECT_EQ(out.Put(block + 3, 1), block + 3);
}

// ---- BMP files ------------------------------------------------------------------------------

namespace
{
// The expected file: header fields little-endian, rows bottom-up in blue, green, red.
std::vector<uint8_t> ExpectedBmp(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba, bool redFirst)
{
    // Rows are padded to a multiple of 4 bytes. Since 3w + w is such a multiple, the padding is w
    // % 4: width 5 gives 15 + 1 = 16, width 2 gives 6 + 2 = 8.
    const uint32_t row = 3 * w + (w % 4);
    // 54 is the 14-byte file header plus the 40-byte info header. The zeros cover the padding and
    // the header fields not set below.
    std::vector<uint8_t> f(54 + h * row, 0);
    auto put = [&](uint32_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            f[at + i] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, uint32_t(f.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, w, 4);
    put(22, h, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, h * row, 4);
    for (uint32_t k = 0; k < h; ++k)
        for (uint32_t x = 0; x < w; ++x)
        {
            // File row 0 is the bottom of the image, so with h = 3 the file rows take image rows
            // 2, 1, 0.
            const uint8_t* s = &rgba[((h - 1 - k) * w + x) * 4];
            uint8_t* d = &f[54 + k * row + 3 * x];
            d[0] = redFirst ? s[2] : s[0];
            d[1] = s[1];
            d[2] = redFirst ? s[0] : s[2];
        }
    return f;
}
} // namespace

class RenderUtilitiesBmp : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        ASSERT_TRUE(files.Open());
    }
    void TearDown() override
    {
        files.Close();
        RecordingDeviceFixture::TearDown();
    }
    // A surface of w x h texels filled with a pattern.
    f3dView* Surface(uint32_t w, uint32_t h, uint8_t format, std::vector<uint8_t>& rgba)
    {
        f3dView* v = device->CreateRenderTarget(format, uint16_t(w), uint16_t(h), 0x6);
        rgba.resize(w * h * 4);
        // 37 is odd, so up to 256 bytes in a row all get different values and a swapped channel,
        // texel or row shows up.
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = uint8_t(i * 37 + 11);
        f3dLockedRect r = v->Lock(1);
        EXPECT_NE(r.data, nullptr);
        if (r.data)
        {
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch, &rgba[y * w * 4], w * 4);
            v->Unlock();
        }
        return v;
    }

    RenderScratchFiles files;
};

TEST_F(RenderUtilitiesBmp, SurfacesBecomeBottomUpBgrFiles)
{
    struct Case
    {
        uint32_t w, h;
        uint8_t format;
        const char* path;
        const char* file;
    };
    // The widths cover padding of one byte (5), none (4) and two (2). Backslashes in the path
    // become directory separators and the .bmp ending is added by the call.
    const Case cases[] = {
        {5, 3, 59, "Shots\\Five", "Shots/Five.bmp"},
        {4, 4, 35, "Shots\\\\Four", "Shots/Four.bmp"},  // a doubled separator
        {4, 4, 59, "Bare", "Bare.bmp"},
        {2, 2, 74, "Blue", "Blue.bmp"},  // B8G8R8A8: kept in stored order
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> rgba;
        f3dView* surface = Surface(c.w, c.h, c.format, rgba);
        fRenderUtilities::SaveSurfaceBMP(surface, c.path);
        const std::vector<uint8_t> file = files.Read(c.file);
        // 35 and 59 store red first.
        const std::vector<uint8_t> want = ExpectedBmp(c.w, c.h, rgba, c.format != 74);
        EXPECT_EQ(file.size(), 54u + c.h * (3u * c.w + c.w % 4u)) << c.path;
        EXPECT_EQ(file, want) << c.path;
        surface->Release();
    }
    EXPECT_EQ(fRenderUtilities::BMPRowBytes(5), 16u);
    EXPECT_EQ(fRenderUtilities::BMPRowBytes(4), 12u);
}

// ---- Without compute support ----------------------------------------------------------------

TEST(RenderUtilitiesNoCompute, NoComputeSlotIsFilled)
{
    // No fixture is used, because the adapter settings have to be changed before the device is
    // made. Releases still queued from earlier tests are run first.
    SymbolTable::CreateGlobal();
    f3dObject::DrainDeferred();
    GpuRecordingConfig config = GpuRecordingConfig::Default();
    // Compute is optional on 10_0 hardware, so both settings are needed to bring the compute level
    // down to 0.
    config.adapters[0].featureLevel = kGpuFeatureLevel_10_0;
    config.adapters[0].computeOn10x = false;
    GpuRecordingPlatform platform(config);
    f3dAdapterList* adapters = new f3dAdapterList(&platform);
    f3dDevice* device = f3dDevice::Create(adapters, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Caps().computeLevel, 0u);
    auto* pool = new f3dxEffectPool(device);
    {
        // The inner scope destroys the pass object before the pool is released. Its effect has to
        // load even without compute.
        fRenderUtilities utilities(device, pool);
        EXPECT_NE(utilities.GetEffect(), nullptr);
        EXPECT_EQ(utilities.CountComputeShaders(), 0u);
    }
    pool->Release();
    f3dObject::DrainDeferred();
    device->Release();
    adapters->Release();
    f3dObject::SetOwnerThread(-1);
    SymbolTable::ReleaseGlobal();
}
