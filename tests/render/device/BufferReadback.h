// Reads a device buffer's 32-bit words back on the device-owner thread, through a staging copy
// made and released here (an empty vector when the map fails). For tests and benchmarks that check
// what a pass wrote.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"

#include <cstdint>
#include <vector>

inline std::vector<uint32_t> ReadBufferWords(f3dDevice* device, f3dBuffer* buffer)
{
    const uint32_t n = buffer->ElementCount();
    f3dBuffer* readback = device->CreateBuffer(0, n, kf3dBuffer_Staging | kf3dBuffer_CpuWrite | kf3dBuffer_CpuRead, 4, nullptr);
    std::vector<uint32_t> out;
    if (!readback)
        return out;
    GpuContext* c = device->PlatformContext();
    c->CopyResource(readback->Resource()->buffer, buffer->Resource()->buffer);
    GpuMappedSubresource mapped;
    if (c->Map(readback->Resource()->buffer, 0, kGpuMap_READ, 0, &mapped) == kGpuOk)
    {
        out.assign(static_cast<const uint32_t*>(mapped.data), static_cast<const uint32_t*>(mapped.data) + n);
        c->Unmap(readback->Resource()->buffer, 0);
    }
    readback->Release();
    return out;
}
