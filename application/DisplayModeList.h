// The display modes the application may choose from: per capable adapter its name and outputs,
// per output its resolutions with their refresh rates and its monitor id. Only adapters with at
// least one output at feature level 11.0 or above are listed.
#pragma once

#include "application/GraphicsDevice.h"

#include <cstdint>

class DisplayModeList
{
public:
    enum BuildResult : uint32_t
    {
        kBuilt = 0,
        kNoCapableAdapter = 1,  // adapters with outputs exist, none capable
        kNoOutput = 2,          // no adapter has an output
    };

    BuildResult Build(const GraphicsAdapterList& adapters);

    uint64_t AdapterCount() const { return m_adapters.Count(); }
    uint64_t OutputCount(uint64_t adapter) const;
    const GraphicsAdapter* Adapter(uint64_t adapter) const;
    // The listed adapter's index in the list it was built from (the device layer's adapter
    // index); adapters without outputs or capability are not listed, so the two differ.
    uint32_t DeviceAdapterIndex(uint64_t adapter) const;
    const GraphicsOutput* Output(uint64_t adapter, uint64_t output) const;
    const GraphicsResolution* Resolution(uint64_t adapter, uint64_t output, uint64_t resolution) const;

    // The exact entry, else the largest one that fits inside (width and height both not above
    // the request), else 0.
    uint64_t FindResolutionIndex(uint64_t adapter, uint64_t output, uint32_t width, uint32_t height) const;
    // The exact rate, else the fastest one below it, else 0.
    uint64_t FindRefreshRateIndex(uint64_t adapter, uint64_t output, uint64_t resolution, uint32_t numerator,
                                  uint32_t denominator) const;

private:
    fArray<GraphicsAdapter> m_adapters;
    fArray<uint32_t> m_deviceIndices;  // one per listed adapter
};
