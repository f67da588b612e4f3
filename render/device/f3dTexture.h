// Textures and their target views. A texture describes itself by its own fields and makes its
// platform texture and shader-resource view when first needed (initial data at creation, a view
// realised for a target or lock, or pending data uploaded at first bind); it may lose and regain
// that resource while its views stay valid objects whose platform views are re-made each time.
// Standalone views are render targets with a texture of their own. Created, replaced and locked
// on the device thread.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "kestro/src/core/containers/fArray.h"
#include "render/device/f3dDeviceList.h"
#include "render/device/f3dObject.h"
#include "render/device/f3dSlotTables.h"

#include <cstdint>

class f3dDevice;
class f3dSurface;
class f3dView;
class f3dUnorderedAccessView;

// The texture flag word.
enum : uint16_t
{
    kf3dTexture_DepthStencil = 0x0001,
    kf3dTexture_RenderTarget = 0x0006,
    kf3dTexture_Recycle = 0x0010,
    kf3dTexture_CpuWrite = 0x0020,
    kf3dTexture_CpuRead = 0x0040,
    kf3dTexture_UnorderedAccess = 0x0080,
    kf3dTexture_ShaderResource = 0x0100,
    kf3dTexture_Immutable = 0x0400,
};
enum f3dTextureDimension : uint8_t
{
    kf3dTexture1D = 0,
    kf3dTexture2D = 1,
    kf3dTextureVolume = 2,
    kf3dTextureCube = 3,
};
// View flag word: format in bits 0-7, mip 8-11, sample code 12-15, lock mode 16-18, the
// texture's external bit 19, the texture flag word from bit 20.
constexpr uint32_t kf3dView_DepthStencil = 1u << 20;
constexpr uint32_t kf3dView_RenderTarget = 3u << 21;
constexpr uint32_t kf3dView_Recycle = 1u << 24;
constexpr uint32_t kf3dView_CpuRead = 1u << 26;
constexpr uint32_t kf3dView_UnorderedAccess = 1u << 27;
constexpr uint32_t kf3dView_ShaderResource = 1u << 28;

struct f3dTextureResource : f3dListNode<f3dTextureResource>
{
    GpuTexture2D* texture = nullptr;            // one reference; 1D, 2D and cube textures
    GpuTexture3D* volume = nullptr;             // one reference; volume textures
    GpuShaderResourceView* view = nullptr;      // one reference
    GpuResource* Platform() const { return texture ? static_cast<GpuResource*>(texture) : volume; }
    // Take over the references given (released when the record cannot be had).
    static f3dTextureResource* Create(GpuTexture2D* texture, GpuShaderResourceView* view)
    {
        return Make(texture, nullptr, view);
    }
    static f3dTextureResource* CreateVolume(GpuTexture3D* volume, GpuShaderResourceView* view)
    {
        return Make(nullptr, volume, view);
    }
    static f3dTextureResource* Make(GpuTexture2D* texture, GpuTexture3D* volume, GpuShaderResourceView* view);
    static void Free(f3dTextureResource*& resource);
};

struct f3dViewResource : f3dListNode<f3dViewResource>
{
    GpuResource* resource = nullptr;            // one reference each, null when not made
    GpuRenderTargetView* target = nullptr;
    GpuDepthStencilView* depth = nullptr;
    std::atomic<GpuShaderResourceView*> shaderResource{nullptr};
    static f3dViewResource* Create(GpuResource* resource);
    static void Free(f3dViewResource*& resource);
};

// One entry of initial data: mip-major, entry (slice + mip x arraySize).
struct f3dTextureInitData
{
    const void* data;
    uint32_t rowPitch;
    uint32_t slicePitch;
};

struct f3dLockedRect
{
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
    void* data = nullptr;
};

class f3dTexture final : public f3dObject, public f3dListNode<f3dTexture>
{
public:
    f3dDevice* Device() const { return m_device; }
    f3dTextureResource* Resource() const { return m_resource; }
    uint16_t Width() const { return m_width; }
    uint16_t Height() const { return m_height; }
    uint16_t Depth() const { return m_depth; }
    uint16_t Flags() const { return m_flags; }
    uint16_t SampleCode() const { return m_sampleCode; }
    uint16_t ArraySize() const { return m_arraySize; }
    uint8_t Format() const { return m_format; }
    uint8_t MipCount() const { return m_mips; }
    uint8_t Dimension() const { return m_dimension; }
    bool External() const { return m_external; }
    const void* PendingData() const { return m_pendingData; }
    // Takes over a block from MemAllocAligned: mip by mip, slice by slice, rows tightly packed.
    void SetPendingData(void* data);

    // Replaces the platform resource (the record is taken over); views and the immediate
    // context's slots follow.
    void SetResource(f3dTextureResource* resource);
    // Gives the platform resource up (to the recycle list when flagged); not for external ones.
    void ReleaseResource();
    // Takes other's resource, description and pending data (other keeps neither);
    // holders of this texture see the new data at once. Device thread.
    void AdoptResource(f3dTexture* other);
    // Marks the texture's platform texture as given from outside (never released or recycled).
    void SetExternal(bool external) { m_external = external; }
    void SetSize(uint16_t width, uint16_t height) { m_width = width, m_height = height; }

    // The view of (slice, mip) with one reference for the caller.
    f3dView* GetRenderTargetView(uint16_t slice, uint8_t mip);
    // The surface of a volume's mip with one reference for the caller.
    f3dSurface* GetSurface(uint8_t mip);
    uint64_t GetMemorySize() const;
    // Writes the pending data into the texture through write locks of its views. False (data
    // kept) when a lock failed; only what was locked is unlocked.
    bool UploadPendingData();
    static f3dUnorderedAccessView* CreateUnorderedAccessView(f3dDevice* device, f3dTexture* texture, uint8_t mip,
                                                             uint32_t format);

private:
    friend class f3dDevice;
    friend class f3dView;
    friend class f3dSurface;
    f3dTexture(f3dDevice* device, uint8_t dimension, uint8_t format, uint16_t width, uint16_t height, uint16_t depth,
               uint8_t mips, uint16_t flags, uint16_t sampleCode, uint16_t arraySize);
    ~f3dTexture() override;
    void Destroy() override;
    // The recycle or release of a resource record the texture no longer uses.
    void DisposeResource(f3dTextureResource* resource);
    bool UploadPendingVolume();
    // After a replaced resource: the contexts' texture slots are marked dirty, surfaces and target
    // views re-made (views of mips the resource lacks stay without platform views).
    void FollowResource();

    f3dDevice* m_device;
    f3dTextureResource* m_resource = nullptr;
    fArray<f3dView*> m_views;  // under the device's list lock
    fArray<f3dSurface*> m_surfaces;  // under the device's list lock
    uint16_t m_width, m_height, m_depth, m_flags, m_sampleCode, m_arraySize;
    uint8_t m_format, m_mips, m_dimension;
    bool m_external = false;
    void* m_pendingData = nullptr;
};

class f3dView final : public f3dObject, public f3dListNode<f3dView>
{
public:
    f3dDevice* Device() const { return m_device; }
    f3dTexture* Texture() const { return m_texture; }
    f3dViewResource* Resource() const { return m_resource; }
    uint16_t Width() const { return m_width; }
    uint16_t Height() const { return m_height; }
    uint16_t Slice() const { return m_slice; }
    uint32_t Flags() const { return m_flags; }
    uint8_t Format() const { return uint8_t(m_flags & 0xFF); }
    uint8_t Mip() const { return uint8_t((m_flags >> 8) & 0xF); }
    uint8_t SampleCode() const { return uint8_t((m_flags >> 12) & 0xF); }
    void SetSize(uint16_t width, uint16_t height) { m_width = width, m_height = height; }

    // True when the view has (now) its platform resource.
    bool Realise();
    // Takes over a resource record (the swap chain's back buffer of a device without a back-buffer
    // texture).
    void SetResource(f3dViewResource* resource);
    void ReleaseResource();
    // The platform depth-stencil view, made on first use; null when none can be.
    GpuDepthStencilView* DepthStencilView();
    // The platform shader-resource view for compute passes, made on first use.
    GpuShaderResourceView* ShaderResourceView();

    // mode 0 reads, 1 writes.
    f3dLockedRect Lock(uint32_t mode);
    void Unlock();
    // Writes the texels [left, right) x [top, bottom) of the view's level from rows rowPitch
    // apart and leaves the others as they are, without a lock's copy of the whole level. False,
    // with nothing written, where the level takes no region update: a locked, multisampled or
    // block-compressed view, a texture that is not of default usage (CPU-written, immutable), or a
    // region outside the level.
    bool UpdateRegion(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, const void* data, uint32_t rowPitch);
    static f3dUnorderedAccessView* CreateUnorderedAccessView(f3dDevice* device, f3dView* view, uint32_t format);

private:
    friend class f3dDevice;
    friend class f3dTexture;
    f3dView(f3dTexture* texture, uint16_t slice, uint8_t mip);
    f3dView(f3dDevice* device, uint8_t format, uint16_t width, uint16_t height, uint16_t textureFlags);
    ~f3dView() override;
    void CreateD3DViews();
    GpuDepthStencilView* MakeDepthView(GpuResource* resource);
    // Forgets the resource in the immediate context's target cache, then recycles or frees it.
    void DisposeResource();

    struct LockRecord
    {
        GpuResource* mapped;  // the view's own resource or a staging copy (one reference then)
        uint32_t subresource;
        bool staging;
        bool copyBack;
    };

    f3dDevice* m_device;
    f3dTexture* m_texture = nullptr;
    f3dViewResource* m_resource = nullptr;
    LockRecord* m_lock = nullptr;
    uint16_t m_width = 1, m_height = 1, m_slice = 0;
    uint32_t m_flags = 0;
};

// A texture handle whose last release forgets the texture in the calling thread's context first.
using f3dTextureRef = f3dTextureRefOf<f3dTexture>;

// floor(log2(largest extent)) + 1: the mips of a full chain.
uint8_t f3dFullMipCount(uint32_t width, uint32_t height);
// Sample counts of the sample codes: 0 one; 1-2 two; 3-5 four; 6 and above eight.
uint32_t f3dSampleCountOfCode(uint32_t code);
