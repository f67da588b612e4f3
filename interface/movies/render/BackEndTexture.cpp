// Back-end textures: planes, upload, loss and the binding cache.
#include "interface/movies/render/BackEndTexture.h"

#include "interface/kit/KitRenderCommand.h"
#include "interface/movies/render/BackEndMappedView.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "interface/movies/render/UIImageSource.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxSamplerPair.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace movies
{
namespace
{
// f3d's sampler filters and address modes the interface uses.
constexpr uint32_t kFilterPoint = 0;
constexpr uint32_t kFilterLinear = 6;  // linear minification and magnification, point between mips
constexpr uint32_t kAddressWrap = 0;
constexpr uint32_t kAddressClamp = 2;
// The render-target bit of f3d's texture flags the interface sets.
constexpr uint16_t kDeviceRenderTarget = 0x0002;

// Render thread: the bindings' and the planes' references go; both arrays end empty.
void ReleaseDeviceArrays(fArray<f3dTexture*>& planes, fArray<BackEndTexture::Binding>& bindings)
{
    for (uint64_t i = 0; i < bindings.Count(); ++i)
        if (bindings[i].pair)
            bindings[i].pair->Release();
    bindings.Clear();
    for (uint64_t i = 0; i < planes.Count(); ++i)
        if (planes[i])
            planes[i]->Release();
    planes.Clear();
}

// What a texture held on the device, released on the render thread.
class ReleaseBundle final : public uikit::RenderCommand
{
public:
    ReleaseBundle(fArray<f3dTexture*>& planes, fArray<BackEndTexture::Binding>& bindings)
    {
        for (uint64_t i = 0; i < planes.Count(); ++i)
            m_planes.PushBack(planes[i]);
        for (uint64_t i = 0; i < bindings.Count(); ++i)
            m_bindings.PushBack(bindings[i]);
        planes.Clear();
        bindings.Clear();
    }
    void Execute() override { ReleaseDeviceArrays(m_planes, m_bindings); }
    // A bundle that never ran still gives its objects back.
    ~ReleaseBundle() override { Execute(); }

private:
    fArray<f3dTexture*> m_planes;
    fArray<BackEndTexture::Binding> m_bindings;
};
}  // namespace

BackEndTexture::BackEndTexture(BackEndTextureManager& manager, const BackEndFormatRecord& format, uint32_t width,
                               uint32_t height, uint32_t mipCount, uint32_t usage, BackEndImageWriter* image)
    : m_manager(manager), m_format(format), m_width(width), m_height(height), m_mipCount(mipCount), m_usage(usage),
      m_planeCount(BackEndTextureFormats::PlaneCount(format.kitFormat)), m_image(image)
{
    m_manager.KitLock().Link(*this);
}

BackEndTexture::~BackEndTexture()
{
    // A texture that goes still linked leaves the list, which must not keep it.
    DetachFromManager();
    UnmapWhole();
    HandOverDeviceObjects();
    if (m_source)
        m_source->Release();
}

bool BackEndTexture::AttachImage(UIImageSource* source)
{
    if (!source)
        return false;
    if (source != m_source)
    {
        source->AddRef();
        if (m_source)
            m_source->Release();
        m_source = source;
    }
    m_state.store(kStateCreated, std::memory_order_release);
    return true;
}

bool BackEndTexture::DetachFromManager()
{
    uikit::TextureLock& kit = m_manager.KitLock();
    // The detach drops the texture's reference to the lock object; hold one across the lock.
    kit.AddRef();
    bool detached = false;
    {
        fScopedLock update(m_manager.UpdateLock());
        uikit::ScopedTextureLock hold(kit);
        detached = kit.Detach(*this);
    }
    kit.Release();
    return detached;
}

void BackEndTexture::Release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    m_manager.Unlink(this);
    delete this;
}

void BackEndTexture::HandOverDeviceObjects()
{
    if (m_planes.IsEmpty() && m_bindings.IsEmpty())
        return;
    auto* bundle = new (std::nothrow) ReleaseBundle(m_planes, m_bindings);
    if (bundle)
        m_manager.QueueRelease(bundle);
}

bool BackEndTexture::Initialize(f3dDevice* device)
{
    uint16_t flags = 0;
    if ((m_usage & kUsageNoImage) && (m_usage & kUsageWritable))
        flags |= kf3dTexture_CpuWrite;
    if (m_usage & kUsageRenderTarget)
        flags |= kDeviceRenderTarget;
    bool made = device != nullptr && m_format.deviceFormat != 0;
    for (uint32_t plane = 0; made && plane < m_planeCount; ++plane)
    {
        uint32_t width = 0, height = 0;
        BackEndTextureFormats::PlaneSize(m_format.kitFormat, plane, m_width, m_height, width, height);
        f3dTexture* texture = device->CreateTexture2D(m_format.deviceFormat, uint16_t(width), uint16_t(height),
                                                      uint8_t(m_mipCount), flags, 0, 1, nullptr);
        // The platform texture now, on this (the render) thread, rather than at its first use.
        if (texture && !texture->Resource())
            if (f3dTextureResource* resource = device->CreateD3DTexture(texture, nullptr))
                texture->SetResource(resource);
        m_planes.PushBack(texture);
        made = texture && texture->Resource();
    }
    if (made && ((m_image && Upload()) || (m_usage & kUsageRenderTarget)))
    {
        m_state.store(kStateCreated, std::memory_order_release);
        return true;
    }
    m_state.store(kStateFailed, std::memory_order_release);
    return false;
}

bool BackEndTexture::Upload()
{
    if (!m_image)
        return false;
    if (!m_format.uploadFromImage)
        return true;
    fScopedLock update(m_manager.UpdateLock());
    // The mapped view: every level of every plane locked for writing (the device copies the
    // staged bytes back as it goes).
    if (m_planes.Count() != m_planeCount || m_planeCount == 0 || m_planeCount > BackEndMappedView::kMaxPlanes || !m_planes[0])
        return false;
    const uint32_t levels = (m_usage & kUsageSingleLevel) ? 1u : std::max<uint32_t>(m_planes[0]->MipCount(), 1u);
    BackEndMappedView* view = BackEndMappedView::Acquire(*this, 0, levels);
    if (!view)
        return false;
    const bool written = !view->Failed() && m_image->WritePlanes(view->Planes(), view->PlaneCount(), view->LevelCount(), m_format);
    view->Release();
    return written;
}

BackEndMappedView* BackEndTexture::MapWhole()
{
    if (m_mapping || m_planes.IsEmpty())
        return nullptr;
    BackEndMappedView* view = BackEndMappedView::Acquire(*this, 0, BackEndMappedView::kMaxLevels);
    if (view && view->Failed())
    {
        view->Release();
        view = nullptr;
    }
    m_mapping = view;
    return view;
}

bool BackEndTexture::UnmapWhole()
{
    if (!m_mapping)
        return false;
    m_mapping->Release();
    m_mapping = nullptr;
    return true;
}

void BackEndTexture::CopyRow(const BackEndFormatRecord& format, uint8_t* destination, const uint8_t* source,
                             uint32_t pixels, const uint32_t* palette)
{
    if (!format.paletted)
    {
        std::memcpy(destination, source, size_t(pixels) * format.bytesPerPixel);
        return;
    }
    // Palette expansion: bytes 0, 1 and 2 take bits 0-7, 8-15 and 24-31 of the entry; byte 3 is
    // the destination's own.
    const uint32_t* entries = palette ? palette + 2 : nullptr;
    for (uint32_t x = 0; x < pixels; ++x)
    {
        const uint32_t entry = entries ? entries[source[x]] : 0;
        destination[4 * x + 0] = uint8_t(entry);
        destination[4 * x + 1] = uint8_t(entry >> 8);
        destination[4 * x + 2] = uint8_t(entry >> 24);
    }
}

namespace
{
// A rectangle of level 0 written in place (the device's region update), when the plane takes one.
bool WriteRegion(f3dTexture* plane, const BackEndTextureUpdate& r)
{
    f3dView* view = plane->GetRenderTargetView(0, 0);
    if (!view)
        return false;
    const bool written = view->UpdateRegion(r.left, r.top, r.right, r.bottom, r.data, r.pitch);
    view->Release();
    return written;
}

// Level 0 of a plane as rows of width x bytes per pixel. A write lock replaces the whole level
// (its staged bytes go back whole), so where no region update serves, a rectangle is written by
// reading the level, changing it and writing it back.
bool ReadLevel(f3dTexture* plane, uint32_t rowBytes, fArray<uint8_t>& out)
{
    f3dView* view = plane->GetRenderTargetView(0, 0);
    const f3dLockedRect rect = view ? view->Lock(0) : f3dLockedRect();
    if (!rect.data)
    {
        if (view)
            view->Release();
        return false;
    }
    // Every byte is copied from the lock below: nothing to zero first.
    out.ResizeUninitialised(size_t(rowBytes) * plane->Height());
    for (uint32_t y = 0; y < plane->Height(); ++y)
        std::memcpy(&out[size_t(y) * rowBytes], static_cast<const uint8_t*>(rect.data) + size_t(y) * rect.rowPitch, rowBytes);
    view->Unlock();
    view->Release();
    return true;
}

bool WriteLevel(f3dTexture* plane, uint32_t rowBytes, const uint8_t* bytes, uint32_t rows)
{
    f3dView* view = plane->GetRenderTargetView(0, 0);
    const f3dLockedRect rect = view ? view->Lock(1) : f3dLockedRect();
    if (!rect.data)
    {
        if (view)
            view->Release();
        return false;
    }
    if (rows > plane->Height())
        rows = plane->Height();
    if (rect.rowPitch == rowBytes)
        std::memcpy(rect.data, bytes, size_t(rowBytes) * rows);
    else
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(rect.data) + size_t(y) * rect.rowPitch, bytes + size_t(y) * rowBytes,
                        rowBytes < rect.rowPitch ? rowBytes : rect.rowPitch);
    view->Unlock();
    view->Release();
    return true;
}
}  // namespace

bool BackEndTexture::Update(const BackEndTextureUpdate* records, uint32_t count)
{
    const uint32_t bytes = m_format.bytesPerPixel;
    for (uint32_t i = 0; i < count; ++i)
    {
        const BackEndTextureUpdate& r = records[i];
        f3dTexture* plane = r.plane < m_planes.Count() ? m_planes[r.plane] : nullptr;
        if (!plane || r.right <= r.left || r.bottom <= r.top || r.right > plane->Width() || r.bottom > plane->Height())
            continue;
        // Rows of a format without a palette are the device's bytes as they come; a paletted row
        // keeps each destination texel's fourth byte, so it is written over the level read back.
        if (!m_format.paletted && WriteRegion(plane, r))
        {
            if (r.plane == 0 && !m_cpuCopy.IsEmpty())
                for (uint32_t y = r.top; y < r.bottom; ++y)
                    CopyRow(m_format, &m_cpuCopy[size_t(y) * m_cpuPitch + size_t(r.left) * bytes],
                            r.data + size_t(y - r.top) * r.pitch, r.right - r.left, r.palette);
            continue;
        }
        const uint32_t rowBytes = plane->Width() * bytes;
        fArray<uint8_t> level;
        if (!ReadLevel(plane, rowBytes, level))
            return false;
        for (uint32_t y = r.top; y < r.bottom; ++y)
        {
            const uint8_t* source = r.data + size_t(y - r.top) * r.pitch;
            CopyRow(m_format, &level[size_t(y) * rowBytes + size_t(r.left) * bytes], source, r.right - r.left, r.palette);
            // The CPU copy takes the rectangle too: Unmap writes it whole.
            if (r.plane == 0 && !m_cpuCopy.IsEmpty())
                CopyRow(m_format, &m_cpuCopy[size_t(y) * m_cpuPitch + size_t(r.left) * bytes], source, r.right - r.left,
                        r.palette);
        }
        if (!WriteLevel(plane, rowBytes, &level[0], plane->Height()))
            return false;
    }
    return Unmap();
}

uint8_t* BackEndTexture::Map(uint32_t& pitch)
{
    if (m_cpuCopy.IsEmpty())
    {
        m_cpuPitch = m_width * m_format.bytesPerPixel;
        m_cpuCopy.Resize(size_t(m_cpuPitch) * m_height);
    }
    pitch = m_cpuPitch;
    return m_cpuCopy.IsEmpty() ? nullptr : &m_cpuCopy[0];
}

bool BackEndTexture::Unmap()
{
    if (m_cpuCopy.IsEmpty())
        return true;
    f3dTexture* plane = m_planes.IsEmpty() ? nullptr : m_planes[0];
    return plane && WriteLevel(plane, m_cpuPitch, &m_cpuCopy[0], m_height);
}

void BackEndTexture::LoseDeviceObjects()
{
    UnmapWhole();
    HandOverDeviceObjects();
    m_state.store(kStateLost, std::memory_order_release);
}

void BackEndTexture::UVScaleMatrix(float out[2][3]) const
{
    out[0][0] = m_width ? 1.0f / float(m_width) : 0.0f;
    out[1][1] = m_height ? 1.0f / float(m_height) : 0.0f;
    out[0][1] = out[0][2] = out[1][0] = out[1][2] = 0.0f;
}

void BackEndTexture::ReleaseDeviceObjects()
{
    UnmapWhole();
    m_state.store(kStateLost, std::memory_order_release);
    ReleaseDeviceArrays(m_planes, m_bindings);
}

void BackEndTexture::GetSize(uint32_t plane, uint32_t& width, uint32_t& height) const
{
    if (m_planes.IsEmpty())
    {
        width = m_source ? m_source->Width() : m_width;
        height = m_source ? m_source->Height() : m_height;
        return;
    }
    const f3dTexture* texture = m_planes[plane < m_planes.Count() ? plane : m_planes.Count() - 1];
    width = texture ? texture->Width() : 0;
    height = texture ? texture->Height() : 0;
}

f3dxSamplerPair* BackEndTexture::GetBinding(f3dDevice* device, uint32_t plane, uint32_t fillMode)
{
    if (!device)
        return nullptr;
    const uint32_t filter = (fillMode & kFillLinear) ? kFilterLinear : kFilterPoint;
    const uint32_t address = (fillMode & kFillClamp) ? kAddressClamp : kAddressWrap;
    // An image source's texture as it resolves now (a resource that loaded later shows then);
    // else the plane.
    f3dTexture* view = m_source              ? m_source->ShownTexture()
                       : m_planes.IsEmpty() ? nullptr
                                            : m_planes[plane < m_planes.Count() ? plane : m_planes.Count() - 1];
    if (!view)
        return nullptr;
    for (uint64_t i = 0; i < m_bindings.Count(); ++i)
        if (m_bindings[i].view == view && m_bindings[i].filter == filter && m_bindings[i].address == address)
            return m_bindings[i].pair;
    f3dSamplerDesc desc = {};
    desc.filter = filter;
    desc.addressU = desc.addressV = desc.addressW = address;
    desc.maxAnisotropy = 1;
    desc.maxLOD = 12;
    desc.comparison = 0;
    f3dSamplerState* sampler = device->GetSamplerState(desc);
    if (!sampler)
        return nullptr;
    f3dxSamplerPair* pair = f3dxSamplerPair::Create(view, sampler);
    // The cache's own reference lives in the pair; the state cache's goes.
    sampler->Release();
    if (!pair)
        return nullptr;
    m_bindings.PushBack(Binding{filter, address, view, pair});
    return pair;
}
}  // namespace movies
