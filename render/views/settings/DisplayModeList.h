// The display modes the player may choose from, read from the graphics device layer's adapter
// list: per capable adapter (an output and feature level 11.0 or above) its outputs, per output
// its modes sorted by (format, height, width, interlaced), per mode its refresh rates sorted by
// value. Built once on the render thread; read-only afterwards.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class f3dAdapterList;

struct DisplayRefreshRate
{
    uint32_t numerator = 60;
    uint32_t denominator = 1;
    uint32_t modeIndex = 0;  // the mode record in the device's list of the output
};

struct DisplayMode
{
    static constexpr uint32_t kFormatRgba8 = 59;
    uint32_t format = kFormatRgba8;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t interlaced = 0;
    fArray<DisplayRefreshRate> refreshRates;
};

struct DisplayOutput
{
    fArray<DisplayMode> modes;
    fStringA name;            // the monitor's name, made unique within its adapter
    uint32_t outputIndex = 0;  // in the device's list of the adapter's outputs
    int64_t monitorId = -1;   // the window system's monitor; -1 when it knows none
};

struct DisplayAdapter
{
    fStringA description;
    fArray<DisplayOutput> outputs;
    uint32_t index = 0;  // in the device's adapter list
};

// What the device is asked for: the window, windowed or not, the output, the device mode record,
// the format and the size.
struct DisplayConfig
{
    void* window = nullptr;
    uint8_t windowed = 1;
    uint32_t adapterIndex = 0;
    uint32_t outputIndex = 0;
    uint32_t modeIndex = 0;
    uint32_t format = DisplayMode::kFormatRgba8;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshNumerator = 60;
    uint32_t refreshDenominator = 1;
    bool flags[2] = {true, true};
};

struct DisplaySelection
{
    uint64_t adapter = 0;
    uint64_t output = 0;
    uint64_t mode = 0;
    uint64_t rate = 0;
    int32_t screenMode = 0;
    bool flags[2] = {true, true};

    bool operator==(const DisplaySelection& o) const
    {
        return adapter == o.adapter && output == o.output && mode == o.mode && rate == o.rate &&
               screenMode == o.screenMode && flags[0] == o.flags[0] && flags[1] == o.flags[1];
    }
};

class DisplayModeList
{
public:
    enum BuildResult : uint32_t
    {
        kBuilt = 0,
        kNoCapableAdapter = 1,  // adapters with outputs exist, none capable
        kNoOutput = 2,          // no adapter has an output
    };
    static constexpr uint32_t kFeatureLevel11 = 0xB000;

    BuildResult Build(const f3dAdapterList& adapters);

    uint64_t AdapterCount() const { return m_adapters.Count(); }
    uint64_t OutputCount(uint64_t adapter) const;
    const DisplayAdapter* Adapter(uint64_t adapter) const;
    const DisplayOutput* Output(uint64_t adapter, uint64_t output) const;
    const DisplayMode* Mode(uint64_t adapter, uint64_t output, uint64_t mode) const;
    // The listed adapter's index in the device's list (0 when out of range).
    uint32_t DeviceAdapterIndex(uint64_t adapter) const;

    // The mode of exactly (width, height); else, among the modes smaller in both, the one
    // nearest by (width difference + height difference), the first on ties; else 0.
    static uint64_t FindResolutionIndex(const DisplayOutput& output, uint32_t width, uint32_t height);
    uint64_t FindResolutionIndex(uint64_t adapter, uint64_t output, uint32_t width, uint32_t height) const;
    // The rate of exactly (numerator, denominator); else the fastest one strictly below, the first
    // on ties; else 0.
    static uint64_t FindRefreshRateIndex(const DisplayMode& mode, uint32_t numerator, uint32_t denominator);
    uint64_t FindRefreshRateIndex(uint64_t adapter, uint64_t output, uint64_t mode, uint32_t numerator,
                                  uint32_t denominator) const;

    // Indices out of range count as 0. Width and height come from the mode in full screen, else
    // from the window's size.
    DisplayConfig MakeDisplayConfig(void* window, uint32_t windowWidth, uint32_t windowHeight,
                                    const DisplaySelection& selection) const;

private:
    fArray<DisplayAdapter> m_adapters;
};
