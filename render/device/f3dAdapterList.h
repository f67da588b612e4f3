// The adapter list: every adapter the platform enumerates that a probe device can be made on,
// with its outputs and their modes, its highest feature level, compute support and a per-format
// row of support bits and largest consecutive sample count. Making it fixes the device-owner
// thread. Built once at start-up on the render thread; read-only afterwards.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dDeviceCaps.h"
#include "render/device/f3dObject.h"

#include <cstdint>

struct f3dAdapterInfo
{
    char driverName[512];
    char description[512];
    char deviceName[32];
    uint64_t driverVersion;
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subsystemId;
    uint32_t revision;
    uint8_t deviceIdentifier[16];
    uint32_t qualityLevel;
    uint32_t luidLow;
    uint32_t luidHigh;
    uint64_t dedicatedVideoMemory;
    uint64_t dedicatedSystemMemory;
    uint64_t sharedSystemMemory;
};

struct f3dMonitorName
{
    char name[32];
    int64_t monitor;
};

struct f3dFormatSupportRow
{
    uint32_t support;     // the platform's support bits; 0 when the format is not supported
    uint32_t maxSamples;  // the largest n such that 1..n samples all have a quality level
};

struct f3dOutputEntry
{
    GpuOutput* output = nullptr;  // one reference
    fArray<GpuModeDesc> modes;
};

struct f3dAdapterEntry
{
    GpuAdapter* adapter = nullptr;  // one reference
    fArray<f3dOutputEntry> outputs;
    uint32_t featureLevel = 0;
    uint8_t compute = 0;
    f3dFormatSupportRow formats[kf3dFormatCount] = {};
};


class f3dAdapterList final : public f3dObject
{
public:
    // Never fails as a whole: failed platform calls are left out. A null platform gives an empty
    // list.
    explicit f3dAdapterList(GpuPlatform* platform);

    bool GetAdapterInfo(uint32_t adapter, f3dAdapterInfo* info) const;
    bool GetAdapterCaps(uint32_t adapter, f3dDeviceCaps* caps) const;
    void GetMonitorName(uint32_t adapter, uint32_t output, f3dMonitorName* name) const;

    GpuPlatform* Platform() const { return m_platform; }
    uint32_t AdapterCount() const { return uint32_t(m_adapters.Count()); }
    const f3dAdapterEntry& Adapter(uint32_t i) const { return m_adapters[i]; }
    // Messages of failed device creations on this list.
    fStringA& ErrorText() { return m_errorText; }

private:
    ~f3dAdapterList() override;

    GpuPlatform* m_platform = nullptr;
    GpuFactory* m_factory = nullptr;
    fArray<f3dAdapterEntry> m_adapters;
    fStringA m_errorText;
};

// Fills a capability record from a feature level (the adapter index and compute flag given).
void f3dFillDeviceCaps(uint32_t adapterIndex, uint32_t featureLevel, uint8_t compute, f3dDeviceCaps* caps);
