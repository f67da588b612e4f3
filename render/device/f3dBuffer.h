// Buffers of every kind (vertex, index, constant, structured, staging, indirect arguments) as one
// object selected by a usage flag word. The platform buffer lives in a separately counted record
// that transient vertex streams of a context can hold on their own; a buffer's own resource is
// counted down only by its destructor. Locks and updates use the device's immediate context,
// hence its thread.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dDeviceList.h"
#include "render/device/f3dObject.h"
#include "render/device/f3dSlotTables.h"

#include <cstdint>

class f3dDevice;
class f3dContext;
class f3dUnorderedAccessView;

// The usage flag word of buffers (its bits mean the same in the texture flag word where they meet).
enum : uint16_t
{
    kf3dBuffer_DrawIndirect = 0x0008,
    kf3dBuffer_CpuWrite = 0x0020,
    kf3dBuffer_CpuRead = 0x0040,
    kf3dBuffer_UnorderedAccess = 0x0080,
    kf3dBuffer_Immutable = 0x0400,
    kf3dBuffer_Index = 0x0800,
    kf3dBuffer_Vertex = 0x1000,
    kf3dBuffer_Constant = 0x2000,
    kf3dBuffer_Structured = 0x4000,
    kf3dBuffer_Staging = 0x8000,
};
constexpr uint32_t kf3dMiscDrawIndirectArgs = 0x10;
constexpr uint32_t kf3dMiscBufferStructured = 0x40;

// The platform buffer with its shader-resource view. Plain use count: the owner's use and the
// uses of transient streams, each counted on the thread that owns them.
struct f3dBufferResource
{
    GpuBuffer* buffer = nullptr;                // one reference
    GpuShaderResourceView* view = nullptr;      // one reference, or null
    f3dContext* mappedBy = nullptr;             // the context that has it mapped
    GpuBufferDesc desc = {};
    uint32_t useCount = 1;
    uint32_t lockedBytes = 0;
    uint32_t written = 0;

    static f3dBufferResource* Create(GpuBuffer* buffer, GpuShaderResourceView* view);
    void AddUse() { ++useCount; }
    // Drops one use; the last frees the record with its platform objects. Null-safe.
    static void DropUse(f3dBufferResource*& resource);
};

class f3dBuffer final : public f3dObject, public f3dListNode<f3dBuffer>
{
public:
    f3dDevice* Device() const { return m_device; }
    f3dBufferResource* Resource() const { return m_resource; }
    uint32_t ElementCount() const { return m_elementCount; }
    uint16_t Stride() const { return m_stride; }
    uint16_t Flags() const { return m_flags; }
    uint32_t Format() const { return m_format; }

    // The start of the buffer's memory mapped on the immediate context, or null; makes the
    // platform buffer first when it is missing.
    void* Lock(uint32_t count);
    void Unlock();
    bool Update(const void* data, uint32_t count, uint32_t elementSize);
    // count -1: the buffer's bytes by the format's element size (by the stride for a buffer
    // given no format).
    static f3dUnorderedAccessView* CreateUnorderedAccessView(f3dDevice* device, f3dBuffer* buffer, uint32_t format,
                                                             int32_t count);

private:
    friend class f3dDevice;
    f3dBuffer(f3dDevice* device, uint32_t format, uint32_t elementCount, uint16_t flags, uint16_t stride,
              const void* initialData);
    ~f3dBuffer() override;
    void Destroy() override;

    f3dDevice* m_device;
    f3dBufferResource* m_resource = nullptr;
    uint32_t m_elementCount;
    uint16_t m_stride;
    uint16_t m_flags;
    const void* m_initialData;
    uint32_t m_format;
};

// A handle of a buffer whose shader-resource view is bound (the combined slots): its last
// release forgets the buffer in the calling thread's context first.
using f3dBufferViewRef = f3dCombinedBindingRefOf<f3dBuffer>;

// An unordered-access view of a buffer, view or texture mip; it keeps its source alive.
class f3dUnorderedAccessView final : public f3dObject
{
public:
    f3dUnorderedAccessView(f3dObject* source, GpuUnorderedAccessView* view) : m_source(source), m_view(view) {}
    GpuUnorderedAccessView* Platform() const { return m_view; }
    f3dObject* Source() const { return m_source.Get(); }

private:
    ~f3dUnorderedAccessView() override { GpuSafeRelease(m_view); }
    f3dObjectRef m_source;
    GpuUnorderedAccessView* m_view;
};
