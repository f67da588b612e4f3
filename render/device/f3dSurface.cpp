// Volume mips as lockable targets: the whole-mip target view, and CPU locks through a staging
// copy that holds the volume's contents, so whatever is copied back never carries stale bytes.
#include "render/device/f3dSurface.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"

#include <algorithm>
#include <new>

// A new surface enters its texture's list at once, because FollowResource, ReleaseResource and the
// texture's destructor reach surfaces only through that list. Sizes are those of the mip, never
// below 1: a 16-deep volume at mip 5 has depth 1. While the texture has no resource the surface
// stays empty until SetResource rebuilds it.
f3dSurface::f3dSurface(f3dDevice* device, f3dTexture* texture, uint8_t mip)
    : m_device(device), m_texture(texture), m_width(uint16_t(std::max(1, texture->Width() >> mip))),
      m_height(uint16_t(std::max(1, texture->Height() >> mip))), m_depth(uint16_t(std::max(1, texture->Depth() >> mip))),
      m_flags(texture->Flags())
{
    // Format 0x1A at mip 3 gives 0x31A. Bits 12-15 start at zero, which Locked() reads as
    // unlocked.
    m_word = texture->Format() | uint32_t(mip & 0xF) << 8;
    m_device->LockedPush(texture->m_surfaces, this);
    CreateD3DViews();
}

f3dSurface::~f3dSurface()
{
    // Unlocking comes first because the copy back needs the staging copy and the volume, and
    // FreeResource releases both.
    if (m_lock)
        Unlock();
    FreeResource();
    // After Detach the texture pointer is null and the texture empties its list itself, so there
    // is nothing to leave.
    if (m_texture)
        m_device->LockedRemove(m_texture->m_surfaces, this);
}

void f3dSurface::FreeResource()
{
    f3dSurfaceResource* r = m_resource;
    if (!r)
        return;
    m_resource = nullptr;
    GpuSafeRelease(r->staging);
    GpuSafeRelease(r->target);
    GpuSafeRelease(r->texture);
    // The record was built by placement new in an aligned block, so it is destroyed by hand and
    // returned with MemFree instead of delete.
    r->~f3dSurfaceResource();
    MemFree(r);
}

// Runs while the texture's destructor walks its surface list, so the surface must not remove
// itself from that list here.
void f3dSurface::Detach()
{
    if (m_lock)
        Unlock();
    FreeResource();
    m_texture = nullptr;
}

void f3dSurface::CreateD3DViews()
{
    FreeResource();
    // Without a volume the surface stays empty, and Lock then returns an empty rectangle.
    if (!m_texture || !m_texture->Resource() || !m_texture->Resource()->volume)
        return;
    void* block = MemAllocAligned(16, sizeof(f3dSurfaceResource));
    if (!block)
        return;
    auto* r = new (block) f3dSurfaceResource;
    r->texture = m_texture->Resource()->volume;
    // The surface's own reference keeps the volume alive even after the texture has released its
    // record.
    r->texture->AddRef();
    if (m_flags & kf3dTexture_RenderTarget)
    {
        GpuTextureViewDesc d = {};
        d.format = f3dGetViewFormat(Format());
        d.mip = Mip();
        d.firstSlice = 0;
        d.sliceCount = m_texture->Depth();
        GpuDevice* platform = m_device->PlatformDevice();
        // A failed target view is not fatal: the record is kept with a null target, and Lock still
        // works since it needs only the volume.
        if (!f3dDevice::CheckResult(platform->CreateRenderTargetView(r->texture, &d, &r->target), platform))
            r->target = nullptr;
    }
    m_resource = r;
}

f3dLockedRect f3dSurface::Lock()
{
    if (!m_texture || m_lock)
        return {};
    // SetResource calls back into CreateD3DViews of each listed surface, so m_resource of this one
    // is filled by the time it is tested below.
    if (!m_texture->Resource())
        if (f3dTextureResource* made = m_device->CreateD3DTexture(m_texture, nullptr))
            m_texture->SetResource(made);
    if (!m_resource || !m_resource->texture || m_resource->texture->Dimension() != 2)
        return {};
    f3dSurfaceResource* r = m_resource;
    GpuTexture3DDesc desc;
    static_cast<GpuTexture3D*>(r->texture)->GetDesc(&desc);
    GpuDevice* platform = m_device->PlatformDevice();
    GpuContext* context = m_device->PlatformContext();
    GpuResource* mapped = nullptr;
    uint32_t mapType = 0;
    // The CPU cannot map a default-usage volume, so the lock goes through a staging copy of the
    // same size, mips and format, as CopyResource requires.
    if (desc.usage == kGpuUsage_DEFAULT)
    {
        if (!r->staging)
        {
            GpuTexture3DDesc s = desc;
            s.usage = kGpuUsage_STAGING;
            s.bindFlags = 0;
            s.cpuAccessFlags = kGpuCpuAccess_Read | kGpuCpuAccess_Write;
            GpuTexture3D* copy = nullptr;
            if (!f3dDevice::CheckResult(platform->CreateTexture3D(&s, nullptr, &copy), platform) || !copy)
            {
                GpuSafeRelease(copy);
                return {};
            }
            // The copy starts as the volume: reads see its data and the copy back after nested
            // locks writes no mip it did not hold.
            context->CopyResource(copy, r->texture);
            r->staging = copy;
            r->maxLockCount = 0;
        }
        mapped = r->staging;
        mapType = (m_flags & kf3dTexture_CpuRead) ? kGpuMap_READ_WRITE : kGpuMap_WRITE;
    }
    else if (desc.usage == kGpuUsage_DYNAMIC)
    {
        mapped = r->texture;
        // Discarding leaves the old contents undefined, so the caller has to write the whole mip.
        mapType = kGpuMap_WRITE_DISCARD;
    }
    else
        return {};
    GpuMappedSubresource m = {};
    if (!f3dDevice::CheckResult(context->Map(mapped, Mip(), mapType, 0, &m), platform) || !m.data)
        return {};
    m_lock = new (std::nothrow) LockRecord{mapped, Mip()};
    if (!m_lock)
    {
        context->Unmap(mapped, Mip());
        return {};
    }
    r->lockCount += 1;
    r->maxLockCount = std::max(r->maxLockCount, r->lockCount);
    // The lock state becomes 1: 0x31A turns into 0x131A.
    m_word = (m_word & ~(0xFu << 12)) | 1u << 12;
    return {m.rowPitch, m.depthPitch, m.data};
}

void f3dSurface::Unlock()
{
    LockRecord* lock = m_lock;
    if (!lock)
        return;
    m_lock = nullptr;
    GpuContext* context = m_device->PlatformContext();
    // The unmap has to precede the copies below, since a mapped resource cannot take part in a GPU
    // copy.
    context->Unmap(lock->mapped, lock->mip);
    if (f3dSurfaceResource* r = m_resource)
    {
        if (r->lockCount)
            r->lockCount -= 1;
        if (r->staging && r->lockCount == 0)
        {
            if (r->maxLockCount <= 1)
                context->CopySubresourceRegion(r->texture, lock->mip, 0, 0, 0, r->staging, lock->mip);
            else
                context->CopyResource(r->texture, r->staging);
            // Dropping the staging copy makes the next Lock take a new one from the volume's
            // contents at that time.
            GpuSafeRelease(r->staging);
        }
    }
    delete lock;
    m_word &= ~(0xFu << 12);
}

f3dUnorderedAccessView* f3dSurface::CreateUnorderedAccessView(f3dDevice* device, f3dSurface* surface, uint32_t format)
{
    f3dTexture* texture = surface->m_texture;
    if (!texture)
        return nullptr;
    if (!texture->Resource())
        if (f3dTextureResource* made = device->CreateD3DTexture(texture, nullptr))
            texture->SetResource(made);
    if (!surface->m_resource || !surface->m_resource->texture)
        return nullptr;
    // The whole mip: every depth slice from 0.
    const GpuBufferUavDesc desc = {f3dGetViewFormat(int32_t(format)), surface->Mip(), surface->Depth()};
    return device->MakeUnorderedAccessView(surface, surface->m_resource->texture, desc);
}
