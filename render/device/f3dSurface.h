// f3dSurface: one mip of a volume texture as a lockable render target. Its platform objects are
// re-made whenever the texture's resource is replaced; a surface outlives its texture only as an
// empty object. Created, replaced and locked on the device thread.
#pragma once

#include "render/device/f3dTexture.h"

#include <cstdint>

struct f3dSurfaceResource
{
    GpuResource* texture = nullptr;            // the volume (one reference)
    GpuRenderTargetView* target = nullptr;     // the whole mip as a volume target (one reference, or null)
    GpuResource* staging = nullptr;            // the copy locks go through (null when none)
    uint32_t lockCount = 0;
    uint32_t maxLockCount = 0;                 // the largest lockCount since the staging copy was made
};

class f3dSurface final : public f3dObject
{
public:
    f3dDevice* Device() const { return m_device; }
    f3dTexture* Texture() const { return m_texture; }
    f3dSurfaceResource* Resource() const { return m_resource; }
    uint16_t Width() const { return m_width; }
    uint16_t Height() const { return m_height; }
    uint16_t Depth() const { return m_depth; }
    uint16_t Flags() const { return m_flags; }
    uint8_t Format() const { return uint8_t(m_word & 0xFF); }
    uint8_t Mip() const { return uint8_t((m_word >> 8) & 0xF); }
    bool Locked() const { return ((m_word >> 12) & 0xF) != 0; }

    // Remakes the platform objects from the texture's resource (none while it has none).
    void CreateD3DViews();
    // CPU access to the whole mip: {row pitch, depth pitch, data} or {0, 0, null}.
    f3dLockedRect Lock();
    void Unlock();
    static f3dUnorderedAccessView* CreateUnorderedAccessView(f3dDevice* device, f3dSurface* surface, uint32_t format);

private:
    friend class f3dTexture;
    f3dSurface(f3dDevice* device, f3dTexture* texture, uint8_t mip);
    ~f3dSurface() override;
    void FreeResource();
    // The texture is going: the surface forgets it and its platform objects.
    void Detach();

    struct LockRecord
    {
        GpuResource* mapped;  // the staging copy or the texture itself (not counted here)
        uint32_t mip;
    };

    f3dDevice* m_device;
    f3dTexture* m_texture;
    f3dSurfaceResource* m_resource = nullptr;
    LockRecord* m_lock = nullptr;
    uint16_t m_width, m_height, m_depth, m_flags;
    uint32_t m_word = 0;  // format in bits 0-7, mip 8-11, lock state 12-15
};
