// Textures of the device layer on the Vulkan driver (lavapipe, validation layers on): mip chains and
// arrays read back per subresource, mips dropped by streaming keep their texels, volumes written and
// read through surfaces, alpha-only textures, and depth textures with their depth views cleared.
#include "VulkanDeviceFixture.h"

#if KESTRO_HAVE_VULKAN
#include "render/device/f3dContext.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"

#include <vector>

namespace
{
constexpr uint8_t kTexelFormat = 35;  // four bytes a texel

// Subresource (slice, mip) of an edge-sized square texture, every byte (slice << 4 | mip).
struct TaggedChain
{
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<f3dTextureInitData> init;
    TaggedChain(uint32_t edge, uint32_t mips, uint32_t slices)
    {
        for (uint32_t m = 0; m < mips; ++m)
            for (uint32_t s = 0; s < slices; ++s)
            {
                const uint32_t e = std::max(1u, edge >> m);
                bytes.emplace_back(size_t(e) * e * 4, uint8_t(s << 4 | m));
            }
        for (uint32_t i = 0; i < bytes.size(); ++i)
        {
            const uint32_t e = std::max(1u, edge >> (i / slices));
            init.push_back({bytes[i].data(), e * 4, e * e * 4});
        }
    }
};

// The last byte of (slice, mip), read through the view's staging copy.
int LastByte(f3dTexture* t, uint16_t slice, uint8_t mip)
{
    f3dView* v = t->GetRenderTargetView(slice, mip);
    f3dLockedRect r = v->Lock(0);
    int b = -1;
    if (r.data)
    {
        b = static_cast<uint8_t*>(r.data)[size_t(v->Height() - 1) * r.rowPitch + (v->Width() - 1) * 4 + 3];
        v->Unlock();
    }
    v->Release();
    return b;
}
} // namespace

using f3dTextureVulkan = VulkanDeviceFixture;

TEST_F(f3dTextureVulkan, MipChainsAndArraysReadBackPerSubresource)
{
    TaggedChain data(16, 5, 3);
    f3dTexture* t = device->CreateTexture2D(kTexelFormat, 16, 16, 5, 0, 0, 3, data.init.data());
    ASSERT_NE(t->Resource(), nullptr);
    for (uint16_t s = 0; s < 3; ++s)
        for (uint8_t m = 0; m < 5; m += 2)
            EXPECT_EQ(LastByte(t, s, m), s << 4 | m) << "slice " << s << " mip " << int(m);
    t->Release();
}

TEST_F(f3dTextureVulkan, DroppedTopMipsKeepTheRestOfTheChain)
{
    TaggedChain data(32, 6, 1);
    f3dTexture* t = device->CreateTexture2D(kTexelFormat, 32, 32, 6, kf3dTexture_Immutable, 0, 1, data.init.data());
    device->ImmediateContext()->DropTopMips(t, 2);
    EXPECT_EQ(t->Width(), 8);
    EXPECT_EQ(t->MipCount(), 4);
    EXPECT_EQ(LastByte(t, 0, 0), 2);
    EXPECT_EQ(LastByte(t, 0, 3), 5);
    t->Release();
}

// An alpha-only texture (one byte a texel, as the trees' fade noise is made) is made on the driver
// and keeps what its view's lock wrote.
TEST_F(f3dTextureVulkan, AlphaOnlyTexturesAreMadeAndKeepTheirTexels)
{
    constexpr uint8_t kAlpha8 = 96;  // "A8un_In8"
    f3dTexture* t = device->CreateTexture2D(kAlpha8, 8, 4, 1, 0, 0, 1, nullptr);
    ASSERT_NE(t, nullptr);
    f3dView* v = t->GetRenderTargetView(0, 0);
    ASSERT_NE(v, nullptr);
    f3dLockedRect r = v->Lock(1);
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            static_cast<uint8_t*>(r.data)[y * r.rowPitch + x] = uint8_t(y * 8 + x);
    v->Unlock();
    r = v->Lock(0);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(r.data)[3 * r.rowPitch + 7], 31);
    EXPECT_EQ(static_cast<uint8_t*>(r.data)[1 * r.rowPitch + 2], 10);
    v->Unlock();
    v->Release();
    t->Release();
}

TEST_F(f3dTextureVulkan, VolumesAreWrittenAndReadThroughTheirSurfaces)
{
    f3dTexture* v = device->CreateTexture3D(kTexelFormat, 8, 8, 4, 2, kf3dTexture_CpuRead | kf3dTexture_RenderTarget);
    f3dSurface* mip1 = v->GetSurface(1);
    f3dLockedRect r = mip1->Lock();
    ASSERT_NE(r.data, nullptr);
    ASSERT_NE(v->Resource()->volume, nullptr);
    ASSERT_NE(mip1->Resource()->target, nullptr);
    for (uint32_t z = 0; z < 2; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            std::memset(static_cast<uint8_t*>(r.data) + z * r.depthPitch + y * r.rowPitch, int(0x40 + z * 4 + y), 16);
    mip1->Unlock();
    r = mip1->Lock();
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(r.data)[r.depthPitch + 3 * r.rowPitch + 15], 0x40 + 4 + 3);
    mip1->Unlock();
    mip1->Release();
    v->Release();
}

TEST_F(f3dTextureVulkan, DepthTexturesGetDepthViewsThatClear)
{
    f3dTexture* depth = device->CreateTexture2D(87, 16, 16, 1, kf3dTexture_DepthStencil, 0, 1, nullptr);
    f3dView* dv = depth->GetRenderTargetView(0, 0);
    ASSERT_TRUE(dv->Realise());
    GpuDepthStencilView* platformView = dv->DepthStencilView();
    ASSERT_NE(platformView, nullptr);
    device->PlatformContext()->ClearDepthStencilView(platformView, kGpuClear_Depth | kGpuClear_Stencil, 1.0f, 7);
    device->PlatformContext()->Flush();
    dv->Release();
    depth->Release();
}
#endif
