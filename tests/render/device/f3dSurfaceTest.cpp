// Volume textures and their surfaces on the recording back end: platform volumes, whole-mip
// targets, CPU locks through a staging copy, and surfaces that stay valid objects while the
// volume's resource is replaced or the volume dies.
#include "render/device/f3dBuffer.h"
#include "render/device/f3dSurface.h"

#include "DeviceTestSupport.h"

#include "kestro/src/core/memory/fMemory.h"

#include <vector>

namespace
{
constexpr uint8_t kVolumeFormat = 35;  // four bytes a texel

// Every texel of mip `mip`'s slice `slice` holds (mip << 4 | slice) in each byte.
void FillMip(const f3dLockedRect& r, uint32_t width, uint32_t height, uint32_t depth, uint8_t mip)
{
    for (uint32_t z = 0; z < depth; ++z)
        for (uint32_t y = 0; y < height; ++y)
            std::memset(static_cast<uint8_t*>(r.data) + size_t(z) * r.depthPitch + size_t(y) * r.rowPitch,
                        mip << 4 | z, width * 4);
}
} // namespace

using f3dSurfaces = RecordingDeviceFixture;

TEST_F(f3dSurfaces, VolumesAreMadeWithTheirDepthAndFullChains)
{
    f3dTexture* v = device->CreateTexture3D(kVolumeFormat, 8, 8, 4, 0, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Dimension(), kf3dTextureVolume);
    EXPECT_EQ(v->MipCount(), 4);
    EXPECT_EQ(v->GetMemorySize(), 1024u + 128u + 16u + 4u);
    f3dTextureResource* r = device->CreateD3DTexture(v, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->volume, nullptr);
    EXPECT_EQ(r->texture, nullptr);
    GpuTexture3DDesc d;
    r->volume->GetDesc(&d);
    EXPECT_EQ(std::vector<uint32_t>({d.width, d.height, d.depth, d.mipLevels, d.usage, d.bindFlags}),
              std::vector<uint32_t>({8, 8, 4, 4, kGpuUsage_DEFAULT, kGpuBind_ShaderResource}));
    v->SetResource(r);
    v->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dSurfaces, LockedMipsReachTheVolumeAndKeepTheOtherMips)
{
    f3dTexture* v = device->CreateTexture3D(kVolumeFormat, 8, 8, 4, 3, kf3dTexture_CpuRead);
    f3dSurface* top = v->GetSurface(0);
    f3dSurface* mid = v->GetSurface(1);
    EXPECT_EQ(v->GetSurface(1), mid) << "one surface per mip while referenced";
    mid->Release();
    EXPECT_EQ(std::vector<int>({mid->Width(), mid->Height(), mid->Depth()}), std::vector<int>({4, 4, 2}));

    // The first lock makes the volume; each mip is written through its own surface.
    f3dLockedRect r = top->Lock();
    ASSERT_NE(r.data, nullptr);
    ASSERT_NE(v->Resource(), nullptr);
    EXPECT_TRUE(top->Locked());
    FillMip(r, 8, 8, 4, 0);
    top->Unlock();
    EXPECT_FALSE(top->Locked());
    r = mid->Lock();
    ASSERT_NE(r.data, nullptr);
    FillMip(r, 4, 4, 2, 1);
    mid->Unlock();

    // A new lock reads what was written: the staging copy starts as the volume.
    r = top->Lock();
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(r.data)[3 * r.depthPitch + 7 * r.rowPitch], 0x03);
    top->Unlock();
    r = mid->Lock();
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(r.data)[r.depthPitch], 0x11);
    mid->Unlock();
    EXPECT_EQ(platform.CallCount("CreateTexture3D"), 1u + 4u) << "the volume and one staging copy a lock";

    top->Release();
    mid->Release();
    v->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dSurfaces, TargetSurfacesFollowTheVolumesResource)
{
    f3dTexture* v = device->CreateTexture3D(kVolumeFormat, 8, 8, 4, 2, kf3dTexture_RenderTarget);
    f3dSurface* s = v->GetSurface(1);
    EXPECT_EQ(s->Resource(), nullptr) << "nothing to view before the volume is made";
    v->SetResource(device->CreateD3DTexture(v, nullptr));
    ASSERT_NE(s->Resource(), nullptr);
    ASSERT_NE(s->Resource()->target, nullptr);
    EXPECT_EQ(s->Resource()->texture, v->Resource()->Platform());

    f3dUnorderedAccessView* uav = f3dSurface::CreateUnorderedAccessView(device, s, kVolumeFormat);
    ASSERT_NE(uav, nullptr);
    GpuBufferUavDesc ud;
    uav->Platform()->GetDesc(&ud);
    EXPECT_EQ(ud.firstElement, 1u);
    EXPECT_EQ(ud.numElements, 2u) << "every depth slice of the mip";
    uav->Release();

    v->ReleaseResource();
    EXPECT_EQ(s->Resource(), nullptr);
    s->Release();
    v->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dSurfaces, ASurfaceHeldPastItsVolumeIsAnEmptyObject)
{
    f3dTexture* v = device->CreateTexture3D(kVolumeFormat, 4, 4, 4, 1, kf3dTexture_RenderTarget);
    f3dSurface* s = v->GetSurface(0);
    ASSERT_NE(s->Lock().data, nullptr);
    v->Release();
    f3dObject::DrainDeferred();
    // The volume is gone: its lock ended, the surface forgot it and locks nothing now.
    EXPECT_EQ(s->Texture(), nullptr);
    EXPECT_EQ(s->Resource(), nullptr);
    EXPECT_FALSE(s->Locked());
    EXPECT_EQ(s->Lock().data, nullptr);
    s->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dSurfaces, PendingDataOfAVolumeGoesInThroughItsSurfaces)
{
    // Two mips of a 4 x 4 x 2 volume, tightly packed: 32 texels, then 4 (2 x 2 x 1).
    auto* data = static_cast<uint32_t*>(MemAllocAligned(16, 36 * 4));
    for (uint32_t i = 0; i < 36; ++i)
        data[i] = 500 + i;
    f3dTexture* v = device->CreateTexture3D(kVolumeFormat, 4, 4, 2, 2, kf3dTexture_CpuRead);
    v->SetPendingData(data);
    ASSERT_TRUE(v->UploadPendingData());
    v->SetPendingData(nullptr);
    f3dSurface* s = v->GetSurface(0);
    f3dLockedRect r = s->Lock();
    ASSERT_NE(r.data, nullptr);
    // Slice 1, row 2, texel 3: texel 16 + 8 + 3 of the first mip.
    uint32_t texel;
    std::memcpy(&texel, static_cast<uint8_t*>(r.data) + r.depthPitch + 2 * r.rowPitch + 12, 4);
    EXPECT_EQ(texel, 527u);
    s->Unlock();
    s->Release();
    s = v->GetSurface(1);
    r = s->Lock();
    ASSERT_NE(r.data, nullptr);
    std::memcpy(&texel, static_cast<uint8_t*>(r.data) + r.rowPitch + 4, 4);
    EXPECT_EQ(texel, 535u);
    s->Unlock();
    s->Release();
    v->Release();
    f3dObject::DrainDeferred();
}
