// One interface image on the device: a device texture per plane of its kit format, the
// texture-and-sampler bindings its draws use (one per view, filter and address), and the upload of
// the kit image's texel data. Device objects are made and released on the render thread only: a
// texture that goes while it holds them hands them to the command consumer in a release bundle.
// Counted; made by the back end's texture manager.
#pragma once

#include "interface/kit/KitTextureLock.h"
#include "interface/movies/render/BackEndTextureFormats.h"
#include "kestro/src/core/containers/fArray.h"

#include <atomic>
#include <cstdint>

class f3dDevice;
class f3dTexture;
struct f3dxSamplerPair;

namespace movies
{
class BackEndMappedView;
class BackEndTextureManager;
class UIImageSource;

// A locked level of one plane: the bytes the kit image writes.
struct BackEndMappedPlane
{
    uint32_t width, height, pitch;
    uint8_t* data;
};

// The kit-side image a texture was made for: it writes its texel data into the locked planes,
// every level of each: planes[plane * levelCount + level], each level half the one before (never
// below 1).
class BackEndImageWriter
{
public:
    virtual ~BackEndImageWriter() = default;
    virtual bool WritePlanes(const BackEndMappedPlane* planes, uint32_t planeCount, uint32_t levelCount,
                             const BackEndFormatRecord& format) = 0;
};

// One rectangle of texel data for Update: the destination plane and rectangle (right and bottom
// exclusive), and the source image plane's rows. A paletted source (kit format 100) indexes the
// palette, whose two-entry header precedes the 32-bit entries.
struct BackEndTextureUpdate
{
    uint32_t plane;
    uint32_t left, top, right, bottom;
    const uint8_t* data;
    uint32_t pitch;
    const uint32_t* palette;
};

// Linked to its manager's kit lock object from construction until DetachFromManager (or its
// destruction).
class BackEndTexture final : public uikit::TextureLink
{
public:
    enum State : uint32_t
    {
        kStateNew = 0,
        kStateFailed = 1,
        kStateCreated = 2,
        kStateLost = 3,
    };
    // Kit usage bits.
    static constexpr uint32_t kUsageSingleLevel = 1u << 1;
    static constexpr uint32_t kUsageWritable = 0xE0;  // bits 5 to 7
    static constexpr uint32_t kUsageNoImage = 1u << 8;
    static constexpr uint32_t kUsageRenderTarget = 1u << 10;
    // Fill-mode bits of a binding.
    static constexpr uint32_t kFillClamp = 1u << 0;
    static constexpr uint32_t kFillLinear = 1u << 1;

    BackEndTexture(BackEndTextureManager& manager, const BackEndFormatRecord& format, uint32_t width, uint32_t height,
                   uint32_t mipCount, uint32_t usage, BackEndImageWriter* image);
    BackEndTexture(const BackEndTexture&) = delete;
    BackEndTexture& operator=(const BackEndTexture&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // The last release unlinks the texture from its manager and hands its device objects over.
    void Release();

    // Render thread: the planes' device textures, then the image's data (a render target needs
    // none). State 2 and true when made; state 1 and false otherwise.
    bool Initialize(f3dDevice* device);
    // Render thread: lets the kit image write every plane's levels (level 0 alone with usage bit
    // 1, else the device texture's whole chain); true without an upload rule.
    static constexpr uint32_t kMaxUploadLevels = 16;
    bool Upload();
    // Render thread: the records' rectangles into level 0 of their planes, through the format's
    // copy (palette expansion for kit format 100); a CPU copy, when there is one, takes them too,
    // so that a later Unmap does not write stale bytes over them. False when a plane cannot be
    // locked (the records after it are not written).
    bool Update(const BackEndTextureUpdate* records, uint32_t count);
    // The CPU copy of plane 0's level 0 (made at the first call; width x bytes per pixel per row):
    // the kit writes into it, then Unmap copies it to the device texture. Render thread.
    uint8_t* Map(uint32_t& pitch);
    bool Unmap();
    // Render thread: every level of every plane mapped for the kit to write (the texture's
    // mapping until UnmapWhole, which lets the device copy them back). Null while mapped already,
    // without planes, or when a level cannot be locked.
    BackEndMappedView* MapWhole();
    bool UnmapWhole();
    const BackEndMappedView* Mapping() const { return m_mapping; }
    // Copies one row of a source into destination pixels by the format's rule.
    static void CopyRow(const BackEndFormatRecord& format, uint8_t* destination, const uint8_t* source, uint32_t pixels,
                        const uint32_t* palette);
    // Render thread (device about to be lost): every device object goes, state 3.
    void ReleaseDeviceObjects();
    // Any thread: the device objects go to the render thread in a release bundle through the
    // texture manager; state 3.
    void LoseDeviceObjects();
    // Texture coordinates from texels of the kit-side size: [[1/width, 0, 0], [0, 1/height, 0]].
    void UVScaleMatrix(float out[2][3]) const;
    // The texture shows the source's device texture from now on (one reference); state 2. False
    // for null.
    bool AttachImage(UIImageSource* source);
    UIImageSource* ImageSource() const { return m_source; }
    // Any thread: the texture leaves its manager's kit bookkeeping (under the manager's update
    // lock and the kit lock object's lock); false when it had left already.
    bool DetachFromManager();
    bool LinkedToManager() const { return LinkedLock() != nullptr; }
    // The manager clears the image of textures whose usage asks for none (bit 8).
    void ClearImage() { m_image = nullptr; }

    // A plane's size from its device texture (the index clamped to the last plane), or from what
    // its image source shows; the kit-side size without either.
    void GetSize(uint32_t plane, uint32_t& width, uint32_t& height) const;
    // Render thread: the binding to draw plane i with (fill bit 1 linear, else point; bit 0
    // clamp, else wrap), made once per view, filter and address. Null without a device texture.
    f3dxSamplerPair* GetBinding(f3dDevice* device, uint32_t plane, uint32_t fillMode);

    State GetState() const { return State(m_state.load(std::memory_order_acquire)); }
    uint32_t KitFormat() const { return m_format.kitFormat; }
    const BackEndFormatRecord& Format() const { return m_format; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t MipCount() const { return m_mipCount; }
    uint32_t Usage() const { return m_usage; }
    uint32_t PlaneCount() const { return m_planeCount; }
    f3dTexture* Plane(uint32_t i) const { return i < m_planes.Count() ? m_planes[i] : nullptr; }
    uint32_t BindingCount() const { return uint32_t(m_bindings.Count()); }
    bool HasImage() const { return m_image != nullptr; }

    struct Binding
    {
        uint32_t filter, address;
        f3dTexture* view;
        f3dxSamplerPair* pair;  // one reference
    };

private:
    friend class BackEndTextureManager;
    ~BackEndTexture();
    // The planes and bindings, moved out for release on the render thread.
    void HandOverDeviceObjects();

    std::atomic<int32_t> m_refs{1};
    BackEndTextureManager& m_manager;
    const BackEndFormatRecord& m_format;
    uint32_t m_width, m_height, m_mipCount, m_usage, m_planeCount;
    BackEndImageWriter* m_image;
    UIImageSource* m_source = nullptr;
    std::atomic<uint32_t> m_state{kStateNew};
    fArray<f3dTexture*> m_planes;  // one reference each; null where creation failed
    fArray<Binding> m_bindings;
    fArray<uint8_t> m_cpuCopy;
    BackEndMappedView* m_mapping = nullptr;
    uint32_t m_cpuPitch = 0;
};
}  // namespace movies
