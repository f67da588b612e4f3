// Mip streaming on the recording back end: dropping a texture's top mips keeps the rest of its
// data, and a texture adopting another's resource shows it to every holder at once.
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"

#include "DeviceTestSupport.h"

#include <vector>

namespace
{
constexpr uint8_t kBlockFormat = 97;   // 4x4 blocks of 8 bytes
constexpr uint8_t kPlainFormat = 35;

// A BC1 texture whose every block holds its mip number in each byte.
struct MipTaggedBC1
{
    std::vector<std::vector<uint8_t>> mips;
    std::vector<f3dTextureInitData> init;
    MipTaggedBC1(uint32_t edge, uint32_t count)
    {
        for (uint32_t m = 0; m < count; ++m)
        {
            const uint32_t blocks = std::max(1u, (edge >> m) / 4);
            mips.emplace_back(size_t(blocks) * blocks * 8, uint8_t(m));
            init.push_back({mips.back().data(), blocks * 8, blocks * blocks * 8});
        }
        for (uint32_t m = 0; m < count; ++m)
            init[m].data = mips[m].data();
    }
};

uint8_t FirstByteOfMip(f3dTexture* t, uint8_t mip)
{
    f3dView* v = t->GetRenderTargetView(0, mip);
    f3dLockedRect r = v->Lock(0);
    const uint8_t b = r.data ? *static_cast<uint8_t*>(r.data) : 0xFF;
    if (r.data)
        v->Unlock();
    v->Release();
    return b;
}
} // namespace

using f3dMipStreaming = RecordingDeviceFixture;

TEST_F(f3dMipStreaming, DroppingTopMipsKeepsTheSmallerMipsData)
{
    MipTaggedBC1 data(256, 9);
    f3dTexture* t = device->CreateTexture2D(kBlockFormat, 256, 256, 9, kf3dTexture_Immutable, 0, 1, data.init.data());
    ASSERT_NE(t->Resource(), nullptr);
    device->ImmediateContext()->DropTopMips(t, 3);
    EXPECT_EQ(t->MipCount(), 6);
    EXPECT_EQ(t->Width(), 32);
    EXPECT_EQ(t->Height(), 32);
    ASSERT_NE(t->Resource(), nullptr);
    GpuTexture2DDesc d;
    t->Resource()->texture->GetDesc(&d);
    EXPECT_EQ(d.width, 32u);
    EXPECT_EQ(d.mipLevels, 6u);
    // The new top mip is the old mip 3; the smallest is the old mip 8.
    EXPECT_EQ(FirstByteOfMip(t, 0), 3);
    EXPECT_EQ(FirstByteOfMip(t, 5), 8);
    t->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dMipStreaming, TheCountShrinksUntilTheTopMipHoldsABlock)
{
    struct Case
    {
        uint8_t format;
        uint16_t edge;
        uint8_t mips;
        uint32_t count;
        uint16_t wantEdge;
        uint8_t wantMips;
    };
    const Case cases[] = {
        {kBlockFormat, 16, 5, 3, 4, 3},     // a 2x2 top would not hold a 4x4 block
        {kBlockFormat, 4, 3, 2, 4, 3},      // nothing can go
        {kPlainFormat, 8, 4, 4, 1, 1},    // the whole chain: the last mip stays
        {kPlainFormat, 8, 4, 0, 8, 4},
    };
    for (const Case& c : cases)
    {
        f3dTexture* t = device->CreateTexture2D(c.format, c.edge, c.edge, c.mips, 0, 0, 1, nullptr);
        ASSERT_TRUE(t->GetRenderTargetView(0, 0)->Realise());
        device->ImmediateContext()->DropTopMips(t, c.count);
        EXPECT_EQ(t->Width(), c.wantEdge) << int(c.format) << " " << c.edge << " " << c.count;
        EXPECT_EQ(t->MipCount(), c.wantMips) << int(c.format) << " " << c.edge << " " << c.count;
        t->Release();
    }
    f3dObject::DrainDeferred();
}

TEST_F(f3dMipStreaming, ATextureWhoseSmallerCopyCannotBeMadeKeepsItsDetail)
{
    MipTaggedBC1 data(64, 4);
    f3dTexture* t = device->CreateTexture2D(kBlockFormat, 64, 64, 4, 0, 0, 1, data.init.data());
    GpuTexture2D* before = t->Resource()->texture;
    platform.FailCall("CreateTexture2D", kGpuFail);
    device->ImmediateContext()->DropTopMips(t, 1);
    EXPECT_EQ(t->MipCount(), 4);
    EXPECT_EQ(t->Resource()->texture, before);
    t->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dMipStreaming, AdoptingTakesTheResourceAndTheDescription)
{
    MipTaggedBC1 small(32, 2), large(128, 3);
    f3dTexture* shown = device->CreateTexture2D(kBlockFormat, 32, 32, 2, kf3dTexture_Immutable, 0, 1, small.init.data());
    f3dTexture* better = device->CreateTexture2D(kBlockFormat, 128, 128, 3, kf3dTexture_Immutable, 0, 1, large.init.data());
    GpuTexture2D* platformTexture = better->Resource()->texture;
    shown->AdoptResource(better);
    EXPECT_EQ(better->Resource(), nullptr);
    EXPECT_EQ(shown->Resource()->texture, platformTexture);
    EXPECT_EQ(shown->Width(), 128);
    EXPECT_EQ(shown->MipCount(), 3);
    EXPECT_EQ(shown->Flags(), kf3dTexture_Immutable);
    better->Release();
    shown->Release();
    f3dObject::DrainDeferred();
}
