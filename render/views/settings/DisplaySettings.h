// The display settings (configuration group "Graphics", object "Display"): window size, screen
// mode, adapter, monitor, refresh rate, vertical sync, present interval and gamma. Load reads the
// keys present and clamps them; nothing ever fails to load.
#pragma once

#include "application/fConfigurable.h"

#include <cstdint>

class DisplaySettings final : public fConfigurable
{
public:
    enum ScreenMode : int32_t
    {
        kWindowed = 0,
        kFullscreen = 1,
        kBorderless = 2,
    };
    static constexpr const char* kGroup = "Graphics";
    static constexpr const char* kDefaultPreset = "Default";
    // The name of a screen mode; null above kBorderless.
    static const char* ScreenModeName(int32_t mode);

    const char* GetConfigGroupName() const override { return kGroup; }
    const char* GetConfigName() const override { return "Display"; }
    bool ReportsConfigTelemetry() const override { return true; }
    bool Load(fXMLNode* element) override;
    bool Save(fXMLNode* element) override;

    bool operator==(const DisplaySettings& o) const;

    uint32_t width = 1280;   // 320..16384
    uint32_t height = 720;   // 240..16384
    int32_t windowMode = kWindowed;
    bool vsync = true;
    int32_t presentInterval = 1;  // 1..4
    uint32_t adapter = 0;
    uint32_t output = 0;  // the monitor
    uint32_t refreshNumerator = 60;
    uint32_t refreshDenominator = 1;
    float gamma = 2.2f;
};
