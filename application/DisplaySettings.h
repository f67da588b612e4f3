// The display settings the application keeps (the display configurable "Display" of group "Graphics"),
// and the display mode record that the device applies: indices into the display mode list.
#pragma once

#include "application/fConfigurable.h"

#include <cstdint>

struct DisplaySettings
{
    int32_t width = 1280;
    int32_t height = 720;
    int32_t windowMode = 0;  // 0 windowed, 1 full screen; other values pass through
    bool flags[2] = {true, true};
    uint32_t adapter = 0;
    uint32_t output = 0;
    uint32_t refreshNumerator = 60;
    uint32_t refreshDenominator = 1;
    float gamma = 2.2f;
};

struct DisplayModeRecord
{
    uint64_t adapter = 0;
    uint64_t output = 0;
    uint64_t resolution = 0;
    uint64_t refreshRate = 0;
    int32_t windowMode = 0;
    bool flags[2] = {true, true};

    bool operator==(const DisplayModeRecord& o) const
    {
        return adapter == o.adapter && output == o.output && resolution == o.resolution &&
               refreshRate == o.refreshRate && windowMode == o.windowMode && flags[0] == o.flags[0] &&
               flags[1] == o.flags[1];
    }
};

class DisplayConfigurable final : public fConfigurable
{
public:
    static constexpr const char* kGroup = "Graphics";
    static constexpr const char* kDefaultPreset = "Default";

    explicit DisplayConfigurable(DisplaySettings* settings) : m_settings(settings) {}
    const char* GetConfigGroupName() const override { return kGroup; }
    const char* GetConfigName() const override { return "Display"; }
    bool ReportsConfigTelemetry() const override { return true; }
    // Missing values keep what the settings hold.
    bool Load(fXMLNode* element) override;
    bool Save(fXMLNode* element) override;

private:
    DisplaySettings* m_settings;
};
