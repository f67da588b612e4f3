// A device on the recording back end for the device-layer tests: the adapter list is made on the
// test's thread, which becomes the device-owner thread.
#pragma once

#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

class RecordingDeviceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        f3dObject::DrainDeferred();
        adapters = new f3dAdapterList(&platform);
        ASSERT_EQ(adapters->AdapterCount(), 1u);
        device = f3dDevice::Create(adapters, 0);
        ASSERT_NE(device, nullptr);
        platform.ClearLog();
    }
    void TearDown() override
    {
        f3dObject::DrainDeferred();
        if (device)
            device->Release();
        adapters->Release();
        f3dObject::SetOwnerThread(-1);
    }

    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = nullptr;
    f3dDevice* device = nullptr;
};

// The same device outside a fixture, for tests whose fixture is another's: made on the calling
// thread (the device-owner thread from then on), released with every deferred object drained.
struct RecordingDeviceScope
{
    RecordingDeviceScope() : adapters(new f3dAdapterList(&platform)), device(f3dDevice::Create(adapters, 0)) {}
    ~RecordingDeviceScope()
    {
        f3dObject::DrainDeferred();
        if (device)
            device->Release();
        adapters->Release();
        f3dObject::SetOwnerThread(-1);
    }
    RecordingDeviceScope(const RecordingDeviceScope&) = delete;
    RecordingDeviceScope& operator=(const RecordingDeviceScope&) = delete;

    GpuRecordingPlatform platform;
    f3dAdapterList* adapters;
    f3dDevice* device;
};

// Builds a shader chunk description: the fixed fields, then the signature entries, then the
// byte code.
struct ShaderChunkSpec
{
    uint32_t key[5] = {1, 2, 3, 4, 5};
    uint16_t stage = 0;
    struct Entry
    {
        const char* name;
        uint8_t kind, index, type;
    };
    std::vector<Entry> signature;
    uint8_t code[4] = {0x03, 0x02, 0x23, 0x07};
};

inline std::vector<uint8_t> MakeShaderChunk(const ShaderChunkSpec& s)
{
    std::vector<uint8_t> c(100, 0);
    std::memcpy(c.data(), "f3dsha\0\0", 8);
    std::memcpy(c.data() + 12, s.key, 20);
    std::memcpy(c.data() + 34, &s.stage, 2);
    uint16_t n = uint16_t(s.signature.size());
    std::memcpy(c.data() + 36, &n, 2);
    uint64_t sigOffset = c.size() - 72;
    std::memcpy(c.data() + 72, &sigOffset, 8);
    for (const auto& e : s.signature)
    {
        c.insert(c.end(), e.name, e.name + std::strlen(e.name) + 1);
        c.push_back(e.kind);
        c.push_back(e.index);
        c.push_back(e.type);
    }
    uint64_t codeOffset = c.size() - 80;
    std::memcpy(c.data() + 80, &codeOffset, 8);
    uint32_t codeSize = uint32_t(sizeof s.code);
    std::memcpy(c.data() + 88, &codeSize, 4);
    c.insert(c.end(), s.code, s.code + sizeof s.code);
    uint32_t size = uint32_t(c.size());
    std::memcpy(c.data() + 8, &size, 4);
    return c;
}
