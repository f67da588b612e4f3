// The player's settings as three configurable objects of the configuration presets: the camera
// controls ("Controls"/"Camera"), the building browsers and placement ("Game"/"Volatile") and the
// interface ("Game"/"GUI"). Each starts with its defaults; Load replaces only the keys present,
// Save writes every key (an enumeration outside its table is left out).
#pragma once

#include "application/fConfigurable.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class CameraSettings final : public fConfigurable
{
public:
    enum ZoomFocusMode : uint32_t
    {
        kZoomCentre = 0,
        kZoomCursor = 1,
        kZoomMixed = 2,
    };
    enum RMBDragMode : uint32_t
    {
        kDragGrab = 0,
        kDragSuperGrab = 1,
        kDragSimple = 2,
        kDragInvertedSimple = 3,
    };

    const char* GetConfigGroupName() const override { return "Controls"; }
    const char* GetConfigName() const override { return "Camera"; }
    bool ReportsConfigTelemetry() const override { return true; }
    bool Load(fXMLNode* element) override;
    bool Save(fXMLNode* element) override;

    float keySen = 1.0f;
    float mouseSen = 1.0f;
    float wheelSen = 1.0f;
    bool invertY = false;
    bool cursorRotate = false;
    uint32_t zoomFocus = kZoomCentre;
    uint32_t rmbDrag = kDragGrab;
    float yawIncrement = 0.0f;
    bool fixedPitch = false;
    float defaultPitch = 45.0f;
};

class GameSettings final : public fConfigurable
{
public:
    const char* GetConfigGroupName() const override { return "Game"; }
    const char* GetConfigName() const override { return "Volatile"; }
    bool ReportsConfigTelemetry() const override { return true; }
    bool Load(fXMLNode* element) override;
    bool Save(fXMLNode* element) override;

    int32_t rideBrowserRows = 2;
    int32_t sceneryBrowserRows = 2;
    int32_t buildingBrowserRows = 2;
    float rotationSnapSize = 15.0f;
    bool rotationSnapEnabled = false;
    bool allowAutoStack = true;
};

class InterfaceOptions final : public fConfigurable
{
public:
    const char* GetConfigGroupName() const override { return "Game"; }
    const char* GetConfigName() const override { return "GUI"; }
    bool ReportsConfigTelemetry() const override { return true; }
    bool Load(fXMLNode* element) override;
    bool Save(fXMLNode* element) override;

    uint32_t accentColour = 4294967295u;
    float scale = 1.0f;
    bool showParkBoundary = true;
    bool hidePlayerName = false;
    fStringA avatar{"PlayerAvatar8"};
};
