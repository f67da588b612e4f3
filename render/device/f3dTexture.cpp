// Textures and target views: platform descriptions, the recycle lists, replacement of resources
// with the views following, CPU locks through staging copies, and the upload of pending data.
#include "render/device/f3dTexture.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dObjectPool.h"
#include "render/device/f3dSurface.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace
{
// Tests the sign for failure and only the low 16 bits for the code: 0x8007000E matches, while a
// positive 0x0000000E is a success and does not.
bool IsOutOfMemoryResult(GpuResult r) { return r < 0 && (uint32_t(r) & 0xFFFFu) == 0x000Eu; }


// One platform call retried once after a flush of the immediate context when it ran out of
// memory on the device thread.
template <typename Call>
GpuResult RetryAfterFlush(f3dDevice* device, Call call)
{
    GpuResult r = call();
    // The immediate context belongs to the owner thread, so on other threads the first result is
    // returned as it is, without a retry.
    if (IsOutOfMemoryResult(r) && fGetUniqueThreadNumber() == device->OwnerThreadNumber())
    {
        device->PlatformContext()->Flush();
        r = call();
    }
    return r;
}
// The shader-resource view of a platform texture just made (the result of its creation) and the
// record holding both; null, the texture released, when either failed.
template <typename T>
f3dTextureResource* WrapNewTexture(GpuDevice* device, GpuResult made, T* platform, uint32_t srvFormat)
{
    // A success code that comes with a null pointer counts as a failure too.
    if (!f3dDevice::CheckResult(made, device) || !platform)
    {
        GpuSafeRelease(platform);
        return nullptr;
    }
    GpuTextureViewDesc view = {};
    view.format = srvFormat;
    GpuShaderResourceView* srv = nullptr;
    if (!f3dDevice::CheckResult(device->CreateShaderResourceView(platform, &view, &srv), device) || !srv)
    {
        GpuSafeRelease(srv);
        platform->Release();
        return nullptr;
    }
    // The choice is made at compile time from the platform type. The new record takes over both
    // references, so nothing is released here on success.
    if constexpr (std::is_same_v<T, GpuTexture3D>)
        return f3dTextureResource::CreateVolume(platform, srv);
    else
        return f3dTextureResource::Create(platform, srv);
}
} // namespace

// Counts halvings of the larger side down to 1: 256x64 takes eight, which gives 9 mips. A size of
// 0 or 1 gives one mip.
uint8_t f3dFullMipCount(uint32_t width, uint32_t height)
{
    uint32_t largest = std::max(width, height), mips = 1;
    while (largest > 1)
        largest >>= 1, ++mips;
    return uint8_t(mips);
}

// Code 0 is one sample, codes 1-2 are two, 3-5 are four, and anything higher is eight.
uint32_t f3dSampleCountOfCode(uint32_t code)
{
    return code == 0 ? 1 : code <= 2 ? 2 : code <= 5 ? 4 : 8;
}

// Takes over the caller's references without adding any. When the record cannot be allocated it
// releases them, so callers have no clean-up of their own on a null result.
f3dTextureResource* f3dTextureResource::Make(GpuTexture2D* texture, GpuTexture3D* volume, GpuShaderResourceView* view)
{
    void* block = MemAllocAligned(16, sizeof(f3dTextureResource));
    if (!block)
    {
        GpuSafeRelease(view);
        GpuSafeRelease(texture);
        GpuSafeRelease(volume);
        return nullptr;
    }
    auto* r = new (block) f3dTextureResource;
    r->texture = texture;
    r->volume = volume;
    r->view = view;
    return r;
}

// Takes the pointer by reference so that it is null afterwards. A null pointer is accepted.
void f3dTextureResource::Free(f3dTextureResource*& resource)
{
    if (f3dTextureResource* r = resource)
    {
        GpuSafeRelease(r->view);
        GpuSafeRelease(r->texture);
        GpuSafeRelease(r->volume);
        r->~f3dTextureResource();
        MemFree(r);
    }
    resource = nullptr;
}

f3dViewResource* f3dViewResource::Create(GpuResource* resource)
{
    void* block = MemAllocAligned(16, sizeof(f3dViewResource));
    if (!block)
        return nullptr;
    auto* r = new (block) f3dViewResource;
    r->resource = resource;
    // Unlike f3dTextureResource::Make, this record adds its own reference, so a caller holding a
    // freshly created texture still has to release the one from creation.
    if (resource)
        resource->AddRef();
    return r;
}

void f3dViewResource::Free(f3dViewResource*& resource)
{
    if (f3dViewResource* r = resource)
    {
        GpuSafeRelease(r->target);
        GpuSafeRelease(r->depth);
        // The shader view is atomic because ShaderResourceView publishes it with a
        // compare-and-exchange. Swapping in null takes it out exactly once.
        if (GpuShaderResourceView* v = r->shaderResource.exchange(nullptr))
            v->Release();
        GpuSafeRelease(r->resource);
        r->~f3dViewResource();
        MemFree(r);
    }
    resource = nullptr;
}

// ---- Creation -------------------------------------------------------------------------------

f3dTexture::f3dTexture(f3dDevice* device, uint8_t dimension, uint8_t format, uint16_t width, uint16_t height,
                       uint16_t depth, uint8_t mips, uint16_t flags, uint16_t sampleCode, uint16_t arraySize)
    : m_device(device), m_width(width), m_height(height), m_depth(depth), m_flags(flags), m_sampleCode(sampleCode),
      m_arraySize(arraySize), m_format(format), m_mips(mips ? mips : f3dFullMipCount(width, height)),
      m_dimension(dimension)
{
    // A volume's chain must also run until its depth reaches 1. A 32x32x64 volume needs 7 mips,
    // where width and height alone would give 6.
    if (dimension == kf3dTextureVolume && !mips)
        m_mips = f3dFullMipCount(std::max(width, depth), height);
}

// Allocates from the object pool and links the texture into the device's list. Destroy and the
// destructor undo these two steps. No platform texture is made here; that waits for initial data
// or for the first use that needs one.
f3dTexture* f3dDevice::NewTexture(uint8_t dimension, uint8_t format, uint16_t width, uint16_t height, uint16_t depth,
                                  uint8_t mips, uint16_t flags, uint16_t sampleCode, uint16_t arraySize)
{
    void* block = f3dObjectPool<f3dTexture>::Allocate();
    if (!block)
        return nullptr;
    auto* t = new (block) f3dTexture(this, dimension, format, width, height, depth, mips, flags, sampleCode, arraySize);
    LockedLink(m_textures, t);
    return t;
}

// A one-dimensional texture is held as a 2D platform texture of height 1, because CreateD3DTexture
// branches off only for volumes.
f3dTexture* f3dDevice::CreateTexture1D(uint8_t format, uint16_t width, uint8_t mips)
{
    return NewTexture(kf3dTexture1D, format, width, 1, 1, mips, 0, 0, 1);
}

f3dTexture* f3dDevice::CreateTexture2D(uint8_t format, uint16_t width, uint16_t height, uint8_t mips, uint16_t flags,
                                       uint16_t sampleCode, uint16_t arraySize, const f3dTextureInitData* initialData)
{
    // An array size of 0 is taken as 1, since the upload loops and subresource counts rely on at
    // least one slice.
    f3dTexture* t = NewTexture(kf3dTexture2D, format, width, height, 1, mips, flags, sampleCode, arraySize ? arraySize : 1);
    // Only initial data makes the platform texture at once. If that fails the texture is still
    // returned, without a resource, so a non-null result does not prove that the data went in.
    if (t && initialData)
        if (f3dTextureResource* r = CreateD3DTexture(t, initialData))
            t->SetResource(r);
    return t;
}

f3dTexture* f3dDevice::CreateTexture3D(uint8_t format, uint16_t width, uint16_t height, uint16_t depth, uint8_t mips,
                                       uint16_t flags)
{
    return NewTexture(kf3dTextureVolume, format, width, height, depth, mips, flags, 0, 1);
}

f3dTexture* f3dDevice::CreateTextureCube(uint8_t format, uint16_t edge, uint8_t mips, uint16_t flags)
{
    // The six faces are stored as six array slices, so face and mip address a subresource as they
    // do in any array.
    return NewTexture(kf3dTextureCube, format, edge, edge, 1, mips, flags, 0, 6);
}

// Makes or reuses a platform texture for the description, but does not attach it. The caller owns
// the returned record and passes it to SetResource, which also rebuilds the views. Null means the
// creation failed or the dimension is invalid.
f3dTextureResource* f3dDevice::CreateD3DTexture(f3dTexture* texture, const f3dTextureInitData* initialData)
{
    const uint16_t flags = texture->m_flags;
    GpuTexture2DDesc desc = {};
    desc.width = texture->m_width;
    desc.height = texture->m_height;
    desc.mipLevels = texture->m_mips;
    desc.arraySize = texture->m_arraySize;
    desc.format = f3dGetStorageFormat(texture->m_format);
    desc.usage = (flags & kf3dTexture_Immutable) ? kGpuUsage_IMMUTABLE : kGpuUsage_DEFAULT;
    // Dynamic usage needs CPU writes without reads and a single mip. It overrides Immutable. With
    // any other combination the texture stays default or immutable, and default ones are locked
    // through staging copies.
    if ((flags & (kf3dTexture_CpuWrite | kf3dTexture_CpuRead)) == kf3dTexture_CpuWrite && texture->m_mips == 1)
    {
        desc.usage = kGpuUsage_DYNAMIC;
        desc.cpuAccessFlags = kGpuCpuAccess_Write;
    }
    desc.bindFlags = kGpuBind_ShaderResource;
    if (flags & kf3dTexture_DepthStencil)
        desc.bindFlags |= kGpuBind_DepthStencil;
    if (flags & kf3dTexture_RenderTarget)
        desc.bindFlags |= kGpuBind_RenderTarget;
    if (flags & kf3dTexture_UnorderedAccess)
        desc.bindFlags |= kGpuBind_UnorderedAccess;
    const uint32_t srvFormat = f3dGetShaderResourceFormat(texture->m_format);

    // Subresources in the platform's order (slice by slice, mip by mip) from the mip-major list.
    fArray<GpuSubresourceData> initial;
    if (initialData)
        for (uint32_t s = 0; s < desc.arraySize; ++s)
            for (uint32_t m = 0; m < desc.mipLevels; ++m)
            {
                // With 6 slices, slice 2 of mip 1 is entry 2 + 1 * 6 = 8 of the caller's list. The
                // loop order then pushes it at the place the platform expects.
                const f3dTextureInitData& e = initialData[s + m * desc.arraySize];
                initial.PushBack(GpuSubresourceData{e.data, e.rowPitch, e.slicePitch});
            }

    if (texture->m_dimension > kf3dTextureCube)
        return nullptr;  // invalid dimensions
    // Volumes leave before the recycle lookup, since the two lists hold only 2D textures and
    // cubes.
    if (texture->m_dimension == kf3dTextureVolume)
        return CreateD3DVolume(texture, desc, initialData, srvFormat);
    const bool cube = texture->m_dimension == kf3dTextureCube;
    if (cube)
        desc.miscFlags = kGpuMisc_TextureCube;
    // A recycled texture of the same description is taken as it is.
    {
        f3dList<f3dTextureResource>& list = cube ? m_recycleCubes : m_recycle2D;
        m_listLock.Lock();
        for (f3dTextureResource* entry = list.First(); entry; entry = list.Next(entry))
        {
            GpuTexture2DDesc have;
            entry->texture->GetDesc(&have);
            // Cubes skip the height test because their faces are square, and are checked for six
            // slices and the cube flag instead. The view's format is compared as well, since the
            // entry is handed out together with its view.
            if (have.mipLevels == desc.mipLevels && have.format == desc.format && have.usage == desc.usage &&
                have.cpuAccessFlags == desc.cpuAccessFlags && have.width == desc.width &&
                (cube || (have.height == desc.height && have.arraySize == desc.arraySize)) &&
                (!cube || (have.arraySize == 6 && (have.miscFlags & kGpuMisc_TextureCube))) &&
                entry->view->Format() == srvFormat)
            {
                // The entry is removed under the same lock as the search, so two threads can never
                // take one texture.
                list.Remove(entry);
                m_listLock.Unlock();
                return entry;
            }
        }
        m_listLock.Unlock();
    }
    desc.sampleCount = cube ? 1 : f3dSampleCountOfCode(texture->m_sampleCode);
    if (desc.sampleCount > 1)
    {
        uint32_t levels = 0;
        // A sample count the format does not support falls back to 1 instead of failing the
        // creation.
        if (!GpuSucceeded(m_platformDevice->CheckMultisampleQualityLevels(desc.format, desc.sampleCount, &levels)) || !levels)
            desc.sampleCount = 1;
    }
    GpuTexture2D* platform = nullptr;
    // The call captures by reference, so a retry writes into the same platform pointer that is
    // wrapped below.
    GpuResult r = RetryAfterFlush(this, [&] {
        return m_platformDevice->CreateTexture2D(&desc, initialData ? initial.Data() : nullptr, &platform);
    });
    return WrapNewTexture(m_platformDevice, r, platform, srvFormat);
}

// Takes size, format, usage and bind flags from the 2D description already worked out, and adds
// only the depth. Volumes are created with an array size of 1, so the mip-major list is indexed by
// mip alone.
f3dTextureResource* f3dDevice::CreateD3DVolume(f3dTexture* texture, const GpuTexture2DDesc& like,
                                               const f3dTextureInitData* initialData, uint32_t srvFormat)
{
    GpuTexture3DDesc desc = {};
    desc.width = like.width;
    desc.height = like.height;
    desc.depth = texture->m_depth;
    desc.mipLevels = like.mipLevels;
    desc.format = like.format;
    desc.usage = like.usage;
    desc.bindFlags = like.bindFlags;
    desc.cpuAccessFlags = like.cpuAccessFlags;
    // One entry per mip: a volume has no array slices.
    fArray<GpuSubresourceData> initial;
    for (uint32_t m = 0; initialData && m < desc.mipLevels; ++m)
        initial.PushBack(GpuSubresourceData{initialData[m].data, initialData[m].rowPitch, initialData[m].slicePitch});
    GpuTexture3D* platform = nullptr;
    GpuResult r = RetryAfterFlush(this, [&] {
        return m_platformDevice->CreateTexture3D(&desc, initialData ? initial.Data() : nullptr, &platform);
    });
    return WrapNewTexture(m_platformDevice, r, platform, srvFormat);
}

// ---- Texture --------------------------------------------------------------------------------

void f3dTexture::SetPendingData(void* data)
{
    // The texture owns its pending data: the earlier block is freed here, and the new one must
    // come from the allocator that MemFree serves.
    MemFree(m_pendingData);
    m_pendingData = data;
}

// Either parks the record on a recycle list, platform texture and view intact for CreateD3DTexture
// to reuse, or frees it. External textures, volumes and 1D textures are always freed. Null is
// accepted.
void f3dTexture::DisposeResource(f3dTextureResource* resource)
{
    if (!resource)
        return;
    if (!m_external && (m_flags & kf3dTexture_Recycle) && (m_dimension == kf3dTexture2D || m_dimension == kf3dTextureCube))
    {
        m_device->LockedLink(m_dimension == kf3dTextureCube ? m_device->m_recycleCubes : m_device->m_recycle2D, resource);
        return;
    }
    f3dTextureResource::Free(resource);
}

// Takes ownership of the record and frees the old one outright, without recycling. Null is allowed
// and leaves the views and surfaces empty.
void f3dTexture::SetResource(f3dTextureResource* resource)
{
    f3dTextureResource::Free(m_resource);
    m_resource = resource;
    FollowResource();
}

// Brings everything derived from the resource in line after it changed. It must run once
// m_resource and the size fields hold their new values, because the rebuilt views read them.
void f3dTexture::FollowResource()
{
    if (f3dContext* immediate = m_device->ImmediateContext())
        immediate->InvalidateTextureSlots(this);
    m_device->m_listLock.Lock();
    for (f3dSurface* surface : m_surfaces)
        surface->CreateD3DViews();
    for (f3dView* v : m_views)
    {
        f3dViewResource::Free(v->m_resource);
        // A view whose mip no longer exists stays empty. When a chain is cut from 10 mips to 8,
        // views of mips 8 and 9 get no platform objects.
        if (m_resource && v->Mip() < m_mips)
            v->CreateD3DViews();
        // The immediate context may have this view bound, and the platform views behind it have
        // just been replaced.
        if (f3dContext* immediate = m_device->ImmediateContext())
            immediate->InvalidateTargetsOf(v);
    }
    m_device->m_listLock.Unlock();
}

void f3dTexture::ReleaseResource()
{
    // An external texture (the swap chain's back buffer) only lets go of its reference.
    f3dTextureResource* old = m_resource;
    // The field is cleared first and the record kept aside, so that it is disposed of only after
    // the surfaces and views have dropped their objects. A recycled texture then goes on the list
    // without old views attached to it.
    m_resource = nullptr;
    m_device->m_listLock.Lock();
    for (f3dSurface* surface : m_surfaces)
        surface->FreeResource();
    // These views still have their texture, so their records are freed and not recycled.
    for (f3dView* v : m_views)
        v->DisposeResource();
    m_device->m_listLock.Unlock();
    DisposeResource(old);
    if (f3dContext* immediate = m_device->ImmediateContext())
        immediate->InvalidateTextureSlots(this);
}

void f3dTexture::AdoptResource(f3dTexture* other)
{
    // Adopting from itself would clear the very resource it is meant to keep.
    if (!other || other == this)
        return;
    f3dTextureResource* old = m_resource;
    m_resource = other->m_resource;
    // Ownership moves: were the pointer left in the other texture, its destructor would dispose of
    // a resource that is now in use here.
    other->m_resource = nullptr;
    // The old resource goes the way this texture's own flags say, before they are replaced.
    DisposeResource(old);
    m_width = other->m_width;
    m_height = other->m_height;
    m_depth = other->m_depth;
    m_flags = other->m_flags;
    m_format = other->m_format;
    m_mips = other->m_mips;
    m_arraySize = other->m_arraySize;
    m_dimension = other->m_dimension;
    m_external = other->m_external;
    // Data still waiting for upload belongs to the resource it was meant for.
    SetPendingData(other->m_pendingData);
    // SetPendingData has taken the block over, so the other texture must forget it or both would
    // free it.
    other->m_pendingData = nullptr;
    // Comes last because the views check their mip against the new mip count.
    FollowResource();
}

// Replaces the texture's contents with a smaller texture that starts `count` mips further down.
// The remaining mips are copied on the GPU, then AdoptResource moves the result in, so holders of
// the texture and its views keep their pointers.
void f3dContext::DropTopMips(f3dTexture* texture, uint32_t count)
{
    if (!texture || texture->Dimension() == kf3dTextureVolume || texture->Dimension() > kf3dTextureCube)
        return;
    const f3dFormatInfo& info = f3dGetFormatInfo(texture->Format());
    const uint32_t oldMips = texture->MipCount();
    // At least one mip stays: a count of the whole chain would ask for a full chain again.
    if (count >= oldMips)
        count = oldMips ? oldMips - 1 : 0;
    // The new top mip must be at least one block wide and high. For 16x16 in 4x4 blocks a count of
    // 3 would leave 2x2, so it is lowered to 2, which leaves 4x4.
    while (count > 0 && ((uint32_t(texture->Width()) >> count) < (1u << info.blockWidthShift) ||
                         (uint32_t(texture->Height()) >> count) < (1u << info.blockHeightShift)))
        --count;
    if (count == 0)
        return;
    f3dDevice* device = texture->Device();
    // Dropping 2 of the 10 mips of a 512x512 texture leaves 8, starting at 128x128.
    const uint8_t mips = uint8_t(oldMips - count);
    const uint16_t width = uint16_t(std::max(1u, uint32_t(texture->Width()) >> count));
    const uint16_t height = uint16_t(std::max(1u, uint32_t(texture->Height()) >> count));
    f3dTexture* smaller = nullptr;
    if (texture->Dimension() == kf3dTexture1D)
        smaller = device->CreateTexture1D(texture->Format(), width, mips);
    else if (texture->Dimension() == kf3dTexture2D)
        smaller = device->CreateTexture2D(texture->Format(), width, height, mips, 0, texture->SampleCode(),
                                          texture->ArraySize(), nullptr);
    else
        smaller = device->CreateTextureCube(texture->Format(), width, mips, 0);
    if (!smaller)
        return;
    // The Create calls above were given no initial data and so made no platform texture. The copy
    // below needs one.
    if (f3dTextureResource* r = device->CreateD3DTexture(smaller, nullptr))
        smaller->SetResource(r);
    // A texture whose smaller copy cannot be made keeps the detail it has rather than losing it.
    if (texture->Resource() && !smaller->Resource())
    {
        smaller->Release();
        return;
    }
    if (texture->Resource() && smaller->Resource())
        for (uint32_t slice = 0; slice < texture->ArraySize(); ++slice)
            for (uint32_t mip = 0; mip < mips; ++mip)
                m_context->CopySubresourceRegion(smaller->Resource()->texture, mip + slice * mips, 0, 0, 0,
                                                 texture->Resource()->texture, mip + count + slice * oldMips);
    texture->AdoptResource(smaller);
    // After the adoption the smaller texture holds neither a resource nor pending data, so
    // releasing it frees only the object.
    smaller->Release();
}

// Shares one view per slice and mip. The caller gets a reference and must release it. The result
// is null when a new view cannot be allocated.
f3dView* f3dTexture::GetRenderTargetView(uint16_t slice, uint8_t mip)
{
    m_device->m_listLock.Lock();
    for (f3dView* v : m_views)
        if (v->m_slice == slice && v->Mip() == mip && v->RefCount() != 0)
        {
            v->AddRef();
            m_device->m_listLock.Unlock();
            return v;
        }
    m_device->m_listLock.Unlock();
    return new (std::nothrow) f3dView(this, slice, mip);
}

// Works like GetRenderTargetView, but per mip only, since a surface covers all depth slices. The
// constructor puts a new surface in the list.
f3dSurface* f3dTexture::GetSurface(uint8_t mip)
{
    m_device->m_listLock.Lock();
    for (f3dSurface* surface : m_surfaces)
        if (surface->Mip() == mip && surface->RefCount() != 0)
        {
            surface->AddRef();
            m_device->m_listLock.Unlock();
            return surface;
        }
    m_device->m_listLock.Unlock();
    return new (std::nothrow) f3dSurface(m_device, this, mip);
}

// Works the size out from the description, so it gives the same figure whether or not a platform
// texture exists. Multisampling is not counted.
uint64_t f3dTexture::GetMemorySize() const
{
    const f3dFormatInfo& info = f3dGetFormatInfo(m_format);
    uint64_t bytes = 0;
    if (m_dimension == kf3dTextureVolume)
    {
        // Volumes are counted per texel, with the depth halving along with the width and height.
        for (uint32_t m = 0; m < m_mips; ++m)
            bytes += uint64_t(std::max(1, m_width >> m)) * std::max(1, m_height >> m) * std::max(1, m_depth >> m) *
                     info.elementSize;
        return bytes;
    }
    if (m_dimension > kf3dTextureCube)
        return 0;
    // Shifting by block size and mip together counts blocks, with at least one each way. A 16x16
    // texture with 4x4 blocks of 8 bytes and 5 mips takes 128 + 32 + 8 + 8 + 8 = 184 bytes per
    // slice.
    for (uint32_t m = 0; m < m_mips; ++m)
        bytes += uint64_t(std::max(1, m_height >> (info.blockHeightShift + m))) *
                 std::max(1, m_width >> (info.blockWidthShift + m)) * info.elementSize;
    return bytes * m_arraySize;
}

// Copies the pending block in through write locks on the views. The source is tightly packed, mip
// by mip, with all slices of a mip together. The block is not freed here: true means that
// everything went in or nothing was pending, and the caller decides what happens to the data.
bool f3dTexture::UploadPendingData()
{
    if (!m_pendingData)
        return true;
    if (m_dimension == kf3dTextureVolume)
        return UploadPendingVolume();
    const f3dFormatInfo& info = f3dGetFormatInfo(m_format);
    const uint8_t* source = static_cast<const uint8_t*>(m_pendingData);
    fArray<f3dView*> locked;
    bool allLocked = true;
    uint32_t width = m_width, height = m_height;
    for (uint8_t m = 0; m < m_mips; ++m)
    {
        // Partial blocks count as whole ones: a width of 10 in 4-wide blocks is (9 >> 2) + 1 = 3
        // blocks.
        const uint32_t rows = ((height - 1) >> info.blockHeightShift) + 1;
        const uint32_t rowBytes = (((width - 1) >> info.blockWidthShift) + 1) * info.elementSize;
        for (uint16_t s = 0; s < m_arraySize; ++s)
        {
            f3dView* view = GetRenderTargetView(s, m);
            // Mode 1 is the write lock whose staging copy is copied back by Unlock.
            f3dLockedRect rect = view ? view->Lock(1) : f3dLockedRect{};
            if (rect.data)
            {
                uint8_t* destination = static_cast<uint8_t*>(rect.data);
                // Rows go one at a time because the mapped pitch may be larger than the packed
                // row. Taking the smaller of the two keeps each copy inside its mapped row.
                for (uint32_t row = 0; row < rows; ++row)
                    std::memcpy(destination + size_t(row) * rect.rowPitch, source + size_t(row) * rowBytes,
                                std::min(rowBytes, rect.rowPitch));
                // The reference from GetRenderTargetView is kept along with the lock, so the view
                // lives until it is unlocked below.
                locked.PushBack(view);
            }
            else
            {
                allLocked = false;
                if (view)
                    view->Release();
            }
            // The source moves on even when a lock failed, so that later slices and mips still
            // read their own data.
            source += size_t(rows) * rowBytes;
        }
        width = std::max(1u, width >> 1);
        height = std::max(1u, height >> 1);
    }
    // Exactly the views that locked are unlocked, each once.
    for (f3dView* view : locked)
    {
        // The unlock sends the data to the texture, so it must come before the reference is given
        // up.
        view->Unlock();
        view->Release();
    }
    return allLocked;
}

bool f3dTexture::UploadPendingVolume()
{
    // A volume's views cannot be locked: each mip goes in through its surface, depth slice by
    // depth slice. Every mip is tried; the data stays unless all of them went in.
    const f3dFormatInfo& info = f3dGetFormatInfo(m_format);
    // The source holds whole mips back to back, each as tightly packed depth slices.
    const uint8_t* source = static_cast<const uint8_t*>(m_pendingData);
    bool all = true;
    for (uint8_t m = 0; m < m_mips; ++m)
    {
        const uint32_t width = std::max(1, m_width >> m), height = std::max(1, m_height >> m);
        const uint32_t depth = std::max(1, m_depth >> m);
        const uint32_t rows = f3dElementsAcross(height, info.blockHeightShift);
        const uint32_t rowBytes = f3dElementsAcross(width, info.blockWidthShift) * info.elementSize;
        f3dSurface* surface = GetSurface(m);
        const f3dLockedRect rect = surface ? surface->Lock() : f3dLockedRect{};
        if (rect.data)
        {
            // The source offset counts rows across slices: with 4 rows of 32 bytes, row 2 of slice
            // 1 starts at (1 * 4 + 2) * 32 = 192. The destination uses the two mapped pitches
            // instead, since either may include padding.
            for (uint32_t z = 0; z < depth; ++z)
                for (uint32_t row = 0; row < rows; ++row)
                    std::memcpy(static_cast<uint8_t*>(rect.data) + size_t(z) * rect.depthPitch + size_t(row) * rect.rowPitch,
                                source + (size_t(z) * rows + row) * rowBytes, std::min(rowBytes, rect.rowPitch));
            // Unlocking within the loop copies this mip back and drops its staging copy before the
            // next surface makes one, so only one copy of the volume is held at a time.
            surface->Unlock();
        }
        else
            all = false;
        if (surface)
            surface->Release();
        // Skipped mips are stepped over as well, or all later ones would read from the wrong
        // offset.
        source += size_t(depth) * rows * rowBytes;
    }
    return all;
}

f3dUnorderedAccessView* f3dTexture::CreateUnorderedAccessView(f3dDevice* device, f3dTexture* texture, uint8_t mip,
                                                              uint32_t format)
{
    // A failed creation passes null to SetResource, which accepts it. The test below then ends the
    // call.
    if (!texture->m_resource)
        texture->SetResource(device->CreateD3DTexture(texture, nullptr));
    if (!texture->m_resource)
        return nullptr;
    // Arrays (cubes among them) are covered slice by slice from 0; a volume's view takes the
    // whole mip.
    const uint32_t slices = texture->m_arraySize < 2 ? 0 : texture->m_arraySize;
    const GpuBufferUavDesc desc = {f3dGetViewFormat(int32_t(format)), mip, slices, 0};
    return device->MakeUnorderedAccessView(texture, texture->m_resource->Platform(), desc);
}

f3dTexture::~f3dTexture()
{
    MemFree(m_pendingData);
    // Noted before m_resource is cleared, because DropRecycledTexture at the end is given this
    // pointer.
    const f3dTextureResource* recycled = m_resource;
    DisposeResource(m_resource);
    m_resource = nullptr;
    // Views and surfaces outlive their texture as objects (a holder's pointer stays valid): they
    // forget it and lose their platform objects; views also lose their recycle bit.
    m_device->m_listLock.Lock();
    // Each surface holds its own reference to the volume, so one that is still locked can copy
    // back here although the texture's record is already gone.
    for (f3dSurface* surface : m_surfaces)
        surface->Detach();
    m_surfaces.Clear();
    for (f3dView* v : m_views)
    {
        f3dViewResource::Free(v->m_resource);
        v->m_texture = nullptr;
        // With no texture, a view that kept this bit would have its later resources put on the
        // device's list of recycled targets by DisposeResource.
        v->m_flags &= ~kf3dView_Recycle;
    }
    // The views have forgotten the texture and will not remove themselves from this list, so it is
    // emptied here.
    m_views.Clear();
    m_device->m_listLock.Unlock();
    m_device->LockedUnlink(m_device->m_textures, this);
    if (m_flags & kf3dTexture_Recycle)
        m_device->DropRecycledTexture(this, recycled);
}

void f3dTexture::Destroy()
{
    // A texture a context may still bind dies at a frame boundary, after the drain has cleared it
    // from every context's slots.
    if (!f3dDevice::DeferUntilDrain(this, f3dSlotKind::Texture))
    {
        // The texture was placed in a pool block by NewTexture, so it is destroyed by hand and the
        // block goes back to the pool. When the deletion is deferred, the object is left untouched
        // here.
        this->~f3dTexture();
        f3dObjectPool<f3dTexture>::Free(this);
    }
}

// ---- Views ----------------------------------------------------------------------------------

f3dView::f3dView(f3dTexture* texture, uint16_t slice, uint8_t mip)
    : m_device(texture->m_device), m_texture(texture), m_width(uint16_t(std::max(1, texture->m_width >> mip))),
      m_height(uint16_t(std::max(1, texture->m_height >> mip))), m_slice(slice)
{
    // Packs format in bits 0-7, mip in 8-11, sample code in 12-15, the external mark in bit 19 and
    // the texture's flags from bit 20. Bits 16-18 stay clear for the mode that Lock stores. Format
    // 0x1A, mip 2 and texture flag 1 give 0x0010021A.
    m_flags = texture->m_format | uint32_t(mip & 0xF) << 8 | uint32_t(texture->m_sampleCode & 0xF) << 12 |
              (texture->m_external ? 1u << 19 : 0u) | uint32_t(texture->m_flags & 0xFFF) << 20;
    // Being listed is what lets FollowResource build this view's objects later, if the texture has
    // no resource yet.
    m_device->LockedPush(texture->m_views, this);
    if (texture->m_resource)
        CreateD3DViews();
    if (f3dContext* immediate = m_device->ImmediateContext())
        immediate->InvalidateTargetsOf(this);
}

f3dView::f3dView(f3dDevice* device, uint8_t format, uint16_t width, uint16_t height, uint16_t textureFlags)
    : m_device(device), m_width(width), m_height(height)
{
    m_flags = uint32_t(textureFlags) << 20 | format;
}

// Makes only the object. Its platform texture follows on the first Realise, through
// CreateD3DTarget. Such a view has no parent texture and is listed with the device instead.
f3dView* f3dDevice::CreateRenderTarget(uint8_t format, uint16_t width, uint16_t height, uint32_t textureFlags)
{
    auto* v = new (std::nothrow) f3dView(this, format, width, height, 0);
    if (!v)
        return nullptr;
    // The flag word keeps every bit the caller gave from bit 20 up (sample code bits included).
    v->m_flags = textureFlags << 20 | format;
    LockedLink(m_standaloneViews, v);
    return v;
}

GpuDepthStencilView* f3dView::MakeDepthView(GpuResource* resource)
{
    // A view of a cube face or of a volume's depth slice is that one slice at mip 0.
    GpuTextureViewDesc d = {};
    d.format = f3dGetViewFormat(Format());
    const bool layered =
        m_texture && (m_texture->m_dimension == kf3dTextureCube || m_texture->m_dimension == kf3dTextureVolume);
    // Multisampled textures have a single mip, so those views also use mip 0.
    d.mip = layered || SampleCode() ? 0 : Mip();
    d.firstSlice = m_slice;
    d.sliceCount = 1;
    GpuDepthStencilView* view = nullptr;
    if (!f3dDevice::CheckResult(m_device->PlatformDevice()->CreateDepthStencilView(resource, &d, &view),
                                m_device->PlatformDevice()))
        view = nullptr;
    return view;
}

// Needs a parent texture that has a resource, which both callers check. It overwrites m_resource
// without freeing it, so FollowResource frees the old record first. A platform view that fails
// leaves a null entry and the record is still kept.
void f3dView::CreateD3DViews()
{
    GpuResource* resource = m_texture->m_resource->Platform();
    f3dViewResource* r = f3dViewResource::Create(resource);
    if (!r)
        return;
    if (m_flags & kf3dView_RenderTarget)
    {
        GpuTextureViewDesc d = {};
        d.format = f3dGetViewFormat(Format());
        d.mip = Mip();
        d.firstSlice = m_slice;
        d.sliceCount = 1;
        if (!f3dDevice::CheckResult(m_device->PlatformDevice()->CreateRenderTargetView(resource, &d, &r->target),
                                    m_device->PlatformDevice()))
            r->target = nullptr;
    }
    if (m_flags & kf3dView_DepthStencil)
        r->depth = MakeDepthView(resource);
    m_resource = r;
}

// Makes sure the view has platform objects, creating them on first use. It returns true at once
// when they exist, so callers can use it before every access.
bool f3dView::Realise()
{
    if (m_resource)
        return true;
    if (m_texture)
    {
        // Attaching the new resource rebuilds all listed views through FollowResource, this one
        // included, which is why m_resource can be tested right after.
        if (!m_texture->m_resource)
            if (f3dTextureResource* r = m_device->CreateD3DTexture(m_texture, nullptr))
                m_texture->SetResource(r);
        return m_resource != nullptr;
    }
    // A standalone view owns its texture, so it is made here and the immediate context is told
    // afterwards.
    m_resource = m_device->CreateD3DTarget(this);
    if (m_resource)
        if (f3dContext* immediate = m_device->ImmediateContext())
            immediate->InvalidateTargetsOf(this);
    return m_resource != nullptr;
}

f3dViewResource* f3dDevice::CreateD3DTarget(f3dView* view)
{
    const uint32_t flags = view->m_flags;
    GpuTexture2DDesc desc = {};
    desc.width = view->m_width;
    desc.height = view->m_height;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = f3dGetStorageFormat(view->Format());
    // Bit 15 is the top bit of the sample code, so any code from 8 up asks for 8 samples.
    desc.sampleCount = (flags & 0x8000) ? 8 : f3dSampleCountOfCode(view->SampleCode());
    if (desc.sampleCount > 1)
    {
        uint32_t levels = 0;
        if (!GpuSucceeded(m_platformDevice->CheckMultisampleQualityLevels(desc.format, desc.sampleCount, &levels)) || !levels)
            desc.sampleCount = 1;
    }
    const bool target = (flags & (kf3dView_DepthStencil | kf3dView_RenderTarget)) != 0;
    desc.usage = kGpuUsage_DEFAULT;
    // A staging texture cannot be bound as a target, so CPU read access gets one only when neither
    // target flag is set.
    if (!target && (flags & kf3dView_CpuRead))
    {
        desc.usage = kGpuUsage_STAGING;
        desc.cpuAccessFlags = kGpuCpuAccess_Read | kGpuCpuAccess_Write;
    }
    if (flags & kf3dView_DepthStencil)
        desc.bindFlags |= kGpuBind_DepthStencil;
    // Render targets are also bound for shader reads, because ShaderResourceView makes such a view
    // of them on demand.
    if (flags & kf3dView_RenderTarget)
        desc.bindFlags |= kGpuBind_RenderTarget | kGpuBind_ShaderResource;
    if (flags & kf3dView_ShaderResource)
        desc.bindFlags |= kGpuBind_ShaderResource;
    if (flags & kf3dView_UnorderedAccess)
        desc.bindFlags |= kGpuBind_UnorderedAccess;

    m_listLock.Lock();
    for (f3dViewResource* entry = m_recycleTargets.First(); entry; entry = m_recycleTargets.Next(entry))
    {
        GpuTexture2DDesc have;
        static_cast<GpuTexture2D*>(entry->resource)->GetDesc(&have);
        if (have.format == desc.format && have.usage == desc.usage && have.sampleCount == desc.sampleCount &&
            have.miscFlags == 0 && have.width == desc.width && have.height == desc.height)
        {
            // Taken off the list while the lock is still held, so each recycled target gets
            // exactly one new owner. The views already made in the record come with it.
            m_recycleTargets.Remove(entry);
            m_listLock.Unlock();
            return entry;
        }
    }
    m_listLock.Unlock();

    GpuTexture2D* platform = nullptr;
    GpuResult r = RetryAfterFlush(this, [&] { return m_platformDevice->CreateTexture2D(&desc, nullptr, &platform); });
    if (!CheckResult(r, m_platformDevice) || !platform)
    {
        GpuSafeRelease(platform);
        return nullptr;
    }
    f3dViewResource* resource = f3dViewResource::Create(platform);
    // The record holds its own reference, so the one from creation is dropped. If the record could
    // not be allocated, this release frees the texture.
    platform->Release();
    if (!resource)
        return nullptr;
    bool made = true;
    // Depth is tested first, so a view with both flags gets only a depth view here. With neither
    // flag no view is needed and the record counts as made.
    if (flags & kf3dView_DepthStencil)
        made = (resource->depth = view->MakeDepthView(platform)) != nullptr;
    else if (flags & kf3dView_RenderTarget)
    {
        // The whole (one-mip, one-slice) texture in its view format.
        GpuTextureViewDesc whole = {f3dGetViewFormat(view->Format())};
        made = CheckResult(m_platformDevice->CreateRenderTargetView(platform, &whole, &resource->target), m_platformDevice) &&
               resource->target;
    }
    // A target without its view is of no use. Free also clears the pointer, so the caller receives
    // null.
    if (!made)
        f3dViewResource::Free(resource);
    return resource;
}

// Makes the depth view on first request and keeps it in the record, which releases it. A failed
// creation stores null, so the next call tries again.
GpuDepthStencilView* f3dView::DepthStencilView()
{
    if (!m_resource)
        return nullptr;
    if (!m_resource->depth)
        m_resource->depth = MakeDepthView(m_resource->resource);
    return m_resource->depth;
}

GpuShaderResourceView* f3dView::ShaderResourceView()
{
    if (!m_resource || !m_resource->resource)
        return nullptr;
    // The acquire load pairs with the exchange below, so a thread that sees the pointer also sees
    // a finished view.
    if (GpuShaderResourceView* have = m_resource->shaderResource.load(std::memory_order_acquire))
        return have;
    if (!m_texture && !(m_flags & kf3dView_RenderTarget))
        return nullptr;
    GpuTextureViewDesc d = {};
    d.format = f3dGetShaderResourceFormat(Format());
    d.mip = Mip();
    d.mipLevels = 1;
    const bool cube = m_texture && m_texture->m_dimension == kf3dTextureCube;
    // A cube view covers all six faces of this mip, whichever face the view itself stands for.
    d.firstSlice = cube ? 0 : m_slice;
    d.sliceCount = cube ? 6 : 1;
    GpuShaderResourceView* made = nullptr;
    if (!f3dDevice::CheckResult(m_device->PlatformDevice()->CreateShaderResourceView(m_resource->resource, &d, &made),
                                m_device->PlatformDevice()) || !made)
        return nullptr;
    GpuShaderResourceView* expected = nullptr;
    // The first creator wins; a losing one releases its own.
    if (!m_resource->shaderResource.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
    {
        made->Release();
        // The failed exchange has put the winner's view into `expected`, so all callers end up
        // with the same one.
        return expected;
    }
    return made;
}

void f3dView::DisposeResource()
{
    if (!m_resource)
        return;
    // The context has to let go of the platform view before it is released or passed to the
    // recycle list.
    if (f3dContext* immediate = m_device->ImmediateContext())
        immediate->ForgetTargetView(this);
    // Only a standalone view owns its platform texture and can recycle it. A view of a texture
    // merely refers to the texture's resource, so its record is freed.
    if (!m_texture && (m_flags & kf3dView_Recycle))
        m_device->LockedLink(m_device->m_recycleTargets, m_resource);
    else
        f3dViewResource::Free(m_resource);
    // On the recycle path the record now belongs to the device's list, so the view must not keep
    // pointing at it.
    m_resource = nullptr;
    if (f3dContext* immediate = m_device->ImmediateContext())
        immediate->InvalidateTargetsOf(this);
}

// Takes ownership of the given record. The old one is freed and never recycled, even when the view
// has the recycle flag.
void f3dView::SetResource(f3dViewResource* resource)
{
    if (m_resource)
    {
        if (f3dContext* immediate = m_device->ImmediateContext())
            immediate->ForgetTargetView(this);
        f3dViewResource::Free(m_resource);
    }
    m_resource = resource;
    if (f3dContext* immediate = m_device->ImmediateContext())
        immediate->InvalidateTargetsOf(this);
}

void f3dView::ReleaseResource()
{
    // Bit 19 marks views of an external texture, which keep their resource through this call.
    if (!m_resource || (m_flags & (1u << 19)))
        return;
    DisposeResource();
    // Releasing through one view empties the whole texture, including its other views and
    // surfaces. This view's record is already gone, so it is passed over there.
    if (m_texture)
        m_texture->ReleaseResource();
}

// Maps this view's subresource for the CPU. Mode 0 reads, the others write. One lock is allowed at
// a time, and each failure returns an empty rectangle with nothing left mapped.
f3dLockedRect f3dView::Lock(uint32_t mode)
{
    if (m_lock)
        return {};
    const bool hadResource = m_resource != nullptr;
    if (!Realise() || !m_resource->resource)
        return {};
    // A resource made just now holds nothing worth reading, so the lock becomes a write lock.
    if (!hadResource)
        mode = 1;
    // Multisampled textures cannot be mapped, and the cast below needs a 2D resource.
    if (SampleCode() != 0 || m_resource->resource->Dimension() != 1)
        return {};
    GpuTexture2D* texture = static_cast<GpuTexture2D*>(m_resource->resource);
    GpuTexture2DDesc desc;
    texture->GetDesc(&desc);
    if (desc.usage == kGpuUsage_IMMUTABLE)
        return {};
    // Slice 2, mip 3 of a texture with 9 mips is subresource 2 * 9 + 3 = 21.
    const uint32_t subresource = m_slice * desc.mipLevels + Mip();
    GpuContext* context = m_device->PlatformContext();
    GpuDevice* platformDevice = m_device->PlatformDevice();
    GpuResource* mapped = texture;
    uint32_t mappedSub = subresource;
    bool staging = false;
    if (desc.usage == kGpuUsage_DEFAULT)
    {
        const f3dFormatInfo& info = f3dGetFormatInfo(Format());
        GpuTexture2DDesc s = {};
        // Block formats need room for a whole block: the 2x2 mip of a format with 4x4 blocks gets
        // a 4x4 staging texture.
        s.width = std::max<uint32_t>(m_width, 1u << info.blockWidthShift);
        s.height = std::max<uint32_t>(m_height, 1u << info.blockHeightShift);
        s.mipLevels = 1;
        s.arraySize = 1;
        s.format = f3dGetViewFormat(Format());
        s.sampleCount = 1;
        s.usage = kGpuUsage_STAGING;
        s.cpuAccessFlags = mode == 0 ? kGpuCpuAccess_Read : kGpuCpuAccess_Write;
        GpuTexture2D* copy = nullptr;
        if (!f3dDevice::CheckResult(platformDevice->CreateTexture2D(&s, nullptr, &copy), platformDevice) || !copy)
        {
            GpuSafeRelease(copy);
            return {};
        }
        // Only a read needs the current contents. A write lock starts with undefined data and
        // Unlock copies the whole subresource back, so the caller must fill all of it.
        if (mode == 0)
            context->CopySubresourceRegion(copy, 0, 0, 0, 0, texture, subresource);
        mapped = copy;
        mappedSub = 0;
        staging = true;
    }
    const uint32_t mapType = desc.usage == kGpuUsage_DYNAMIC ? (mode == 0 ? kGpuMap_READ : kGpuMap_WRITE_DISCARD)
                                                              : (mode == 0 ? kGpuMap_READ : kGpuMap_WRITE);
    GpuMappedSubresource m = {};
    if (!f3dDevice::CheckResult(context->Map(mapped, mappedSub, mapType, 0, &m), platformDevice) || !m.data)
    {
        // The record adds no reference to the texture itself, so only a staging copy made here is
        // released.
        if (staging)
            mapped->Release();
        return {};
    }
    // Only a staging lock in mode 1 is marked for copying back. A read lock leaves the texture as
    // it was, and a dynamic texture was written in place.
    m_lock = new (std::nothrow) LockRecord{mapped, mappedSub, staging, staging && mode == 1};
    if (!m_lock)
    {
        context->Unmap(mapped, mappedSub);
        if (staging)
            mapped->Release();
        return {};
    }
    m_flags = (m_flags & ~(7u << 16)) | (mode & 7u) << 16;
    return {m.rowPitch, m.depthPitch, m.data};
}

// Writes a rectangle directly, without a lock or a staging copy. Right and bottom are exclusive,
// so 8 to 24 covers 16 texels. An empty or out-of-range rectangle, missing data or a locked view
// returns false with nothing written.
bool f3dView::UpdateRegion(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, const void* data,
                           uint32_t rowPitch)
{
    if (m_lock || !data || right <= left || bottom <= top || right > m_width || bottom > m_height)
        return false;
    if (!Realise() || !m_resource->resource || SampleCode() != 0 || m_resource->resource->Dimension() != 1)
        return false;
    const f3dFormatInfo& info = f3dGetFormatInfo(Format());
    // The rectangle is given in texels and may cut through a block, so block formats are refused.
    if (info.blockWidthShift != 0 || info.blockHeightShift != 0)
        return false;
    GpuTexture2D* texture = static_cast<GpuTexture2D*>(m_resource->resource);
    GpuTexture2DDesc desc;
    texture->GetDesc(&desc);
    // Dynamic and immutable textures do not accept this kind of update, and neither do
    // multisampled ones.
    if (desc.usage != kGpuUsage_DEFAULT || desc.sampleCount > 1)
        return false;
    const GpuRect region = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    m_device->PlatformContext()->UpdateSubresourceRegion(texture, m_slice * desc.mipLevels + Mip(), region, data, rowPitch);
    return true;
}

void f3dView::Unlock()
{
    LockRecord* lock = m_lock;
    if (!lock)
        return;
    m_lock = nullptr;
    GpuContext* context = m_device->PlatformContext();
    context->Unmap(lock->mapped, lock->subresource);
    // If the resource was released during the lock, there is nothing to copy to and the written
    // data is dropped.
    if (lock->copyBack && m_resource && m_resource->resource)
    {
        GpuTexture2DDesc desc;
        // The description is read again because the subresource number depends on the mip count of
        // the resource held now.
        static_cast<GpuTexture2D*>(m_resource->resource)->GetDesc(&desc);
        context->CopySubresourceRegion(m_resource->resource, m_slice * desc.mipLevels + Mip(), 0, 0, 0, lock->mapped, 0);
    }
    // This gives up the only reference to the staging copy, so it has to come after the copy
    // above.
    if (lock->staging)
        lock->mapped->Release();
    delete lock;
    m_flags &= ~(7u << 16);
}

f3dUnorderedAccessView* f3dView::CreateUnorderedAccessView(f3dDevice* device, f3dView* view, uint32_t format)
{
    if (!view->Realise() || !view->m_resource->resource)
        return nullptr;
    // A view of a cube face, an array slice or a volume's depth slice covers that one slice.
    const f3dTexture* texture = view->m_texture;
    const bool layered = texture && (texture->m_dimension == kf3dTextureCube || texture->m_dimension == kf3dTextureVolume ||
                                     texture->m_arraySize > 1);
    // Without layers both slice fields are 0. Slice 3 of an array gives a count of 1 starting at
    // 3.
    const GpuBufferUavDesc desc = {f3dGetViewFormat(int32_t(format)), view->Mip(), layered ? 1u : 0u,
                                   layered ? uint32_t(view->m_slice) : 0u};
    return device->MakeUnorderedAccessView(view, view->m_resource->resource, desc);
}

f3dView::~f3dView()
{
    // The lock is closed while the resource still exists, so that pending writes reach it.
    if (m_lock)
        Unlock();
    // Decided before DisposeResource clears m_resource. The condition is the one under which
    // DisposeResource puts the record on the recycle list, so the pointer is still valid below.
    const f3dViewResource* recycled = !m_texture && (m_flags & kf3dView_Recycle) ? m_resource : nullptr;
    DisposeResource();
    if (m_texture)
        m_device->LockedRemove(m_texture->m_views, this);
    else
        m_device->LockedUnlink(m_device->m_standaloneViews, this);
    if (recycled)
        m_device->DropRecycledTargetTexture(this, recycled);
}
