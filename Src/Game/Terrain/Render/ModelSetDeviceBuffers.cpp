/*
 * Buffers are filled in system memory and turned into immutable device buffers in one step when
 * they commit. A caller locks a buffer, writes its contents, and commits; the commit asks the
 * owner for the device, creates the device buffer from the staging block and frees that block.
 * Each buffer reports to its factory's two counters on creation, commit and destruction, so the
 * factory must outlive its buffers.
 */
#include "Src/Game/Terrain/Render/ModelSetDeviceBuffers.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"

#include <new>

// The model sets' channel, declared with their loader.
KESTRO_LOG_CHANNEL_EXTERN(g_logModelSet);

namespace Game::Terrain
{
namespace
{
// 16-bit indices, as the model sets' primitives draw them.
constexpr uint32_t kModelSetIndexFormat = 49;
}

// Starts empty: the staging block appears with the first Lock, the device buffer with Commit.
class ModelSetDeviceBuffers::Buffer final : public ModelSetGpuBuffer
{
public:
    Buffer(ModelSetDeviceBuffers& owner, uint64_t size, bool index) : ModelSetGpuBuffer(size), m_owner(owner), m_index(index)
    {
        m_owner.m_live.fetch_add(1, std::memory_order_relaxed);
    }
    // The stage's data goes to system memory first; a second lock before the commit fails, as
    // a locked device buffer's would.
    void* Lock() override
    {
        // Once the device buffer exists it is immutable, so there is nothing left to write to.
        if (m_locked || m_device)
            return nullptr;
        // Sizes above 2 GiB get no block and the lock fails. A size of 0 still allocates one byte,
        // so a null result always means failure.
        if (!m_staging)
            m_staging = Size() <= (uint64_t(1) << 31) ? MemAllocAligned(16, size_t(Size() ? Size() : 1)) : nullptr;
        m_locked = m_staging != nullptr;
        return m_staging;
    }
    // The staging block stays, as Commit still needs its contents.
    void Unlock() override { m_locked = false; }
    void Commit() override
    {
        Unlock();
        f3dDevice* device = m_owner.m_device ? m_owner.m_device() : nullptr;
        const uint64_t size = Size();
        // The device takes 32-bit element counts: a larger buffer stays off the device.
        if (device && m_staging && !m_device && size && size / (m_index ? 2 : 1) <= 0xFFFFFFFFull)
            m_device = m_index ? device->CreateBuffer(kModelSetIndexFormat, uint32_t(size / 2), kf3dBuffer_Index | kf3dBuffer_Immutable, 2, m_staging)
                               : device->CreateBuffer(0, uint32_t(size), kf3dBuffer_Vertex | kf3dBuffer_Immutable, 1, m_staging);
        if (m_device)
            m_owner.m_onDevice.fetch_add(1, std::memory_order_relaxed);
        else
            fLogWarn(g_logModelSet, "ModelSet", "a model set buffer of %llu bytes could not be made on the device",
                     (unsigned long long)size);
        MemFree(m_staging);
        m_staging = nullptr;
        // Ready follows the device buffer, not the commit, so a buffer the device refused stays
        // unready.
        m_ready = m_device != nullptr;
    }
    bool Ready() const override { return m_ready; }
    f3dBuffer* DeviceBuffer() const { return m_device; }

private:
    // Covers buffers dropped before their commit, which still hold their staging block, as well as
    // those on the device.
    ~Buffer() override
    {
        MemFree(m_staging);
        if (m_device)
        {
            m_device->Release();
            m_owner.m_onDevice.fetch_sub(1, std::memory_order_relaxed);
        }
        m_owner.m_live.fetch_sub(1, std::memory_order_relaxed);
    }

    ModelSetDeviceBuffers& m_owner;
    bool m_index;
    void* m_staging = nullptr;
    f3dBuffer* m_device = nullptr;
    bool m_locked = false;
    bool m_ready = false;
};

ModelSetGpuBuffer* ModelSetDeviceBuffers::Create(uint64_t bytes, bool index)
{
    // Null when memory runs out; callers must test it.
    return new (std::nothrow) Buffer(*this, bytes, index);
}

ModelSetGpuBuffer* ModelSetDeviceBuffers::CreateVertexBuffer(uint64_t bytes) { return Create(bytes, false); }

ModelSetGpuBuffer* ModelSetDeviceBuffers::CreateIndexBuffer(uint64_t bytes) { return Create(bytes, true); }

f3dBuffer* ModelSetDeviceBuffers::DeviceBufferOf(ModelSetGpuBuffer* buffer)
{
    // The cast gives null for a null pointer and for buffers of another factory, so either may be
    // passed.
    auto* own = dynamic_cast<Buffer*>(buffer);
    return own ? own->DeviceBuffer() : nullptr;
}
} // namespace Game::Terrain
