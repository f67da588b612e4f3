// The "GUI" options of group "Game" (read from the configuration presets), which the interface
// options binding publishes and the park bounds read.
#pragma once

#include "application/fConfigurable.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

// Group "Game", object "GUI".
class InterfaceOptions final : public fConfigurable
{
public:
    const char* GetConfigGroupName() const override { return "Game"; }
    const char* GetConfigName() const override { return "GUI"; }
    bool ReportsConfigTelemetry() const override { return false; }
    bool Load(fXMLNode* element) override;
    bool Save(fXMLNode* element) override;

    uint32_t accentColour = 4294967295u;
    float scale = 1.0f;
    bool showParkBoundary = true;
    bool hidePlayerName = false;
    fStringA avatar{"PlayerAvatar8"};
};
