// The interface side the application holds until the game's interface layer exists: the "GUI"
// options of group "Game" (read from the configuration presets), the binding made from them, and
// the cursor manager. The binding and the cursor manager only keep what they are given.
#pragma once

#include "application/fConfigurable.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class BaseGame;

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

class InterfaceOptionsBinding
{
public:
    explicit InterfaceOptionsBinding(const InterfaceOptions& options) : values(options) {}
    InterfaceOptions values;
};

class CursorManager
{
public:
    explicit CursorManager(BaseGame* application) : m_application(application) {}
    BaseGame* Application() const { return m_application; }

private:
    BaseGame* m_application;
};
