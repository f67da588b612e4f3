// The model sets' GPU buffers on the graphics device: a buffer stage reads into a system-memory
// block (device locks belong to the immediate context's thread, and stages load on the content
// thread), and its commit makes the immutable device buffer from that block and frees it.
#pragma once

#include "Src/Game/Terrain/Render/ModelSetResource.h"

#include <atomic>
#include <cstdint>

class f3dBuffer;
class f3dDevice;

namespace Game::Terrain
{
class ModelSetDeviceBuffers final : public ModelSetBufferFactory
{
public:
    // The device the buffers are made on when they commit (the renderer's, from start-up).
    using DeviceSource = f3dDevice* (*)();
    explicit ModelSetDeviceBuffers(DeviceSource device) : m_device(device) {}

    ModelSetGpuBuffer* CreateVertexBuffer(uint64_t bytes) override;
    ModelSetGpuBuffer* CreateIndexBuffer(uint64_t bytes) override;

    // Buffers alive, and those whose device buffer was made; any thread may read them.
    int32_t LiveCount() const { return m_live.load(std::memory_order_relaxed); }
    int32_t OnDeviceCount() const { return m_onDevice.load(std::memory_order_relaxed); }
    // The device buffer of a committed buffer made by this factory (null before, or when the
    // device could not make it).
    static f3dBuffer* DeviceBufferOf(ModelSetGpuBuffer* buffer);

private:
    class Buffer;
    ModelSetGpuBuffer* Create(uint64_t bytes, bool index);

    DeviceSource m_device;
    std::atomic<int32_t> m_live{0};
    std::atomic<int32_t> m_onDevice{0};
};
} // namespace Game::Terrain
