// Buffers: the platform description from the usage flag word, creation with its retry after a
// flush, and CPU access through the immediate context.
#include "render/device/f3dBuffer.h"
#include "render/device/f3dObjectPool.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"

#include <cstring>
#include <new>

namespace
{
// Makes, maps and frees buffers. CreateBuffer builds a pooled f3dBuffer around a separately
// counted f3dBufferResource, which CreateD3DBuffer derives from the flag word; Lock and
// CreateUnorderedAccessView call CreateD3DBuffer again when that record is missing. Lock maps on
// the immediate context and notes that context in the record, and Unlock uses the note to unmap.
// Transient vertex streams hold uses of their own on such records, so a record goes with its last
// use. An out-of-memory result can lead to one flush and one retry.
bool IsOutOfMemory(GpuResult r) { return r < 0 && (uint32_t(r) & 0xFFFFu) == 0x000Eu; }
} // namespace

// Takes over the caller's references to both platform objects. When the record cannot be allocated
// they are released here, so the caller has nothing to clean up on null.
f3dBufferResource* f3dBufferResource::Create(GpuBuffer* buffer, GpuShaderResourceView* view)
{
    void* block = MemAllocAligned(16, sizeof(f3dBufferResource));
    if (!block)
    {
        GpuSafeRelease(view);
        GpuSafeRelease(buffer);
        return nullptr;
    }
    auto* r = new (block) f3dBufferResource;
    r->buffer = buffer;
    r->view = view;
    // The description is read back from the platform; Lock chooses its map type from this usage.
    buffer->GetDesc(&r->desc);
    return r;
}

void f3dBufferResource::DropUse(f3dBufferResource*& resource)
{
    f3dBufferResource* r = resource;
    // The caller's pointer is cleared even when other uses remain, so the same holder cannot drop
    // its use twice.
    resource = nullptr;
    if (!r || --r->useCount != 0)
        return;
    GpuSafeRelease(r->view);
    GpuSafeRelease(r->buffer);
    r->~f3dBufferResource();
    MemFree(r);
}

// Returns the object even when the platform buffer could not be made; null means only that the
// pool gave no memory. The initial data is borrowed for this call, so a platform buffer made later
// starts without it.
f3dBuffer* f3dDevice::CreateBuffer(uint32_t format, uint32_t elementCount, uint16_t flags, uint16_t stride,
                                   const void* initialData)
{
    void* block = f3dObjectPool<f3dBuffer>::Allocate();
    if (!block)
        return nullptr;
    auto* b = new (block) f3dBuffer(this, format, elementCount, flags, stride, initialData);
    LockedLink(m_buffers, b);
    b->m_resource = CreateD3DBuffer(b);
    b->m_initialData = nullptr;
    return b;
}

// Returns a record with one use, or null with everything released. Constant buffers are widened in
// 16-byte rows: 20 bytes become 32, and 32 become 48.
f3dBufferResource* f3dDevice::CreateD3DBuffer(f3dBuffer* buffer)
{
    const uint32_t size = uint32_t(buffer->m_stride) * buffer->m_elementCount;
    const uint16_t flags = buffer->m_flags;
    GpuBufferDesc desc = {};
    if (flags & kf3dBuffer_Staging)
        desc.usage = kGpuUsage_STAGING;
    else
    {
        if (flags & kf3dBuffer_Index)
            desc.bindFlags |= kGpuBind_IndexBuffer;
        if (flags & kf3dBuffer_Vertex)
            desc.bindFlags |= kGpuBind_VertexBuffer;
        if (flags & kf3dBuffer_Constant)
            desc.bindFlags |= kGpuBind_ConstantBuffer;
        if (flags & kf3dBuffer_UnorderedAccess)
            desc.bindFlags |= kGpuBind_UnorderedAccess;
        // Every other kind can be read by shaders, so an unordered-access buffer gets both
        // bindings.
        if (!(flags & (kf3dBuffer_Index | kf3dBuffer_Vertex | kf3dBuffer_Constant)))
            desc.bindFlags |= kGpuBind_ShaderResource;
        if (flags & kf3dBuffer_DrawIndirect)
            desc.miscFlags |= kf3dMiscDrawIndirectArgs;
        if (flags & kf3dBuffer_Structured)
            desc.miscFlags |= kf3dMiscBufferStructured;
        // CpuWrite wins when Immutable is set as well.
        desc.usage = (flags & kf3dBuffer_CpuWrite)   ? kGpuUsage_DYNAMIC
                     : (flags & kf3dBuffer_Immutable) ? kGpuUsage_IMMUTABLE
                                                      : kGpuUsage_DEFAULT;
    }
    if (flags & kf3dBuffer_CpuWrite)
        desc.cpuAccessFlags = kGpuCpuAccess_Write | ((flags & kf3dBuffer_CpuRead) ? kGpuCpuAccess_Read : 0);
    // Constant buffers get a 16-byte row more than they need, rounded down to whole rows.
    desc.byteWidth = (flags & kf3dBuffer_Constant) && !(flags & kf3dBuffer_Staging) ? (size + 16) & ~15u : size;
    desc.structureByteStride = buffer->m_stride;
    GpuSubresourceData initial = {buffer->m_initialData, size, 0};

    GpuBuffer* platform = nullptr;
    GpuResult r = m_platformDevice->CreateBuffer(&desc, buffer->m_initialData ? &initial : nullptr, &platform);
    // The flush goes through the immediate context, which belongs to the owner thread; other
    // threads report the failure without a retry.
    if (IsOutOfMemory(r) && fGetUniqueThreadNumber() == m_ownerThread)
    {
        m_platformContext->Flush();
        r = m_platformDevice->CreateBuffer(&desc, buffer->m_initialData ? &initial : nullptr, &platform);
    }
    if (!CheckResult(r, m_platformDevice) || !platform)
    {
        GpuSafeRelease(platform);
        return nullptr;
    }
    GpuShaderResourceView* view = nullptr;
    if (desc.bindFlags & kGpuBind_ShaderResource)
    {
        GpuTextureViewDesc v = {};
        // A structured buffer has no element format: its element size comes from
        // structureByteStride.
        v.format = (flags & kf3dBuffer_Structured) ? uint32_t(kGpuFormat_UNKNOWN) : f3dGetShaderResourceFormat(int32_t(buffer->m_format));
        v.sliceCount = buffer->m_elementCount;
        if (!CheckResult(m_platformDevice->CreateShaderResourceView(platform, &v, &view), m_platformDevice) || !view)
        {
            GpuSafeRelease(view);
            // The buffer has not been handed to a record yet, so this path must release it itself.
            platform->Release();
            return nullptr;
        }
    }
    return f3dBufferResource::Create(platform, view);
}

f3dBuffer::f3dBuffer(f3dDevice* device, uint32_t format, uint32_t elementCount, uint16_t flags, uint16_t stride,
                     const void* initialData)
    : m_device(device), m_elementCount(elementCount),
      m_stride(uint16_t(format ? GetFormatElementSize(int32_t(format), stride) : stride)), m_flags(flags),
      m_initialData(initialData), m_format(format)
{
    // A stride of 0 becomes 1, so that byte sizes computed from it do not collapse to zero.
    if (m_stride == 0)
        m_stride = 1;
}

f3dBuffer::~f3dBuffer()
{
    // Only this object's use is dropped; a stream still holding the record keeps the platform
    // buffer alive.
    f3dBufferResource::DropUse(m_resource);
    m_device->LockedUnlink(m_device->m_buffers, this);
}

void f3dBuffer::Destroy()
{
    // A buffer whose view a context may still bind dies at a frame boundary, after the drain has
    // cleared it from every context's slots.
    if (!f3dDevice::DeferUntilDrain(this, f3dSlotKind::Combined))
    {
        // The memory came from the pool by placement new, so the destructor runs by hand before
        // the block goes back.
        this->~f3dBuffer();
        f3dObjectPool<f3dBuffer>::Free(this);
    }
}

// The whole buffer is mapped whatever the count, which is only recorded as lockedBytes. A dynamic
// buffer is mapped with discard, so its old contents are lost and the caller must write all it
// needs.
void* f3dBuffer::Lock(uint32_t count)
{
    if (!m_resource)
        m_resource = m_device->CreateD3DBuffer(this);
    if (!m_resource)
        return nullptr;
    GpuContext* context = m_device->PlatformContext();
    const uint32_t mapType = m_resource->desc.usage == kGpuUsage_DYNAMIC ? kGpuMap_WRITE_DISCARD : kGpuMap_WRITE;
    GpuMappedSubresource mapped = {};
    GpuResult r = context->Map(m_resource->buffer, 0, mapType, 0, &mapped);
    if (IsOutOfMemory(r))
    {
        context->Flush();
        r = context->Map(m_resource->buffer, 0, mapType, 0, &mapped);
    }
    if (!f3dDevice::CheckResult(r, m_device->PlatformDevice()) || !mapped.data)
        return nullptr;
    m_resource->lockedBytes = count * m_stride;
    m_resource->mappedBy = m_device->ImmediateContext();
    return mapped.data;
}

void f3dBuffer::Unlock()
{
    // Does nothing without a successful Lock before it, as mappedBy is set only there.
    if (!m_resource || !m_resource->mappedBy)
        return;
    m_resource->mappedBy->Platform()->Unmap(m_resource->buffer, 0);
    m_resource->mappedBy = nullptr;
    m_resource->written = 1;
}

bool f3dBuffer::Update(const void* data, uint32_t count, uint32_t elementSize)
{
    void* p = Lock(m_elementCount);
    if (!p)
        return false;
    // Both products are 64-bit, so the comparison cannot wrap. Ten 16-byte elements offered to a
    // buffer of eight copy 128 bytes, not 160.
    const uint64_t bytes = uint64_t(count) * elementSize;
    const uint64_t room = uint64_t(m_elementCount) * m_stride;
    // Never past the buffer: a larger update is cut to the buffer's size.
    std::memcpy(p, data, size_t(bytes < room ? bytes : room));
    Unlock();
    return true;
}

f3dUnorderedAccessView* f3dBuffer::CreateUnorderedAccessView(f3dDevice* device, f3dBuffer* buffer, uint32_t format,
                                                             int32_t count)
{
    if (!buffer->m_resource)
        buffer->m_resource = device->CreateD3DBuffer(buffer);
    if (!buffer->m_resource)
        return nullptr;
    GpuBufferUavDesc desc = {};
    desc.format = (buffer->m_flags & kf3dBuffer_Structured) ? uint32_t(kGpuFormat_UNKNOWN) : f3dGetViewFormat(int32_t(format));
    desc.firstElement = 0;
    if (count == -1)
    {
        const uint32_t bytes = uint32_t(buffer->m_stride) * buffer->m_elementCount;
        const uint32_t element = format ? GetFormatElementSize(int32_t(format), 1) : buffer->m_stride;
        // A buffer of 4 elements with stride 16 seen through a 4-byte format gives 64 / 4 = 16
        // elements.
        desc.numElements = bytes / (element ? element : 1);
    }
    else
        desc.numElements = uint32_t(count);
    return device->MakeUnorderedAccessView(buffer, buffer->m_resource->buffer, desc);
}

// A failed platform view still yields an object, whose Platform() is null; null is returned only
// when the object itself cannot be allocated.
f3dUnorderedAccessView* f3dDevice::MakeUnorderedAccessView(f3dObject* source, GpuResource* resource,
                                                           const GpuBufferUavDesc& desc)
{
    GpuUnorderedAccessView* view = nullptr;
    if (!CheckResult(m_platformDevice->CreateUnorderedAccessView(resource, &desc, &view), m_platformDevice))
        view = nullptr;
    auto* made = new (std::nothrow) f3dUnorderedAccessView(source, view);
    if (!made)
        GpuSafeRelease(view);
    return made;
}
