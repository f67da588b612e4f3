// The description of an engine window: title, client size, mode, monitor and position. A
// window keeps its description current as it is moved, sized and re-applied.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct fMonitorSet;

// Result codes of window creation and fWindow::Apply.
constexpr int32_t kWindowResultOk = 0;
constexpr int32_t kWindowResultSystemCallFailed = 1;
constexpr int32_t kWindowResultBadMonitor = 2;
constexpr int32_t kWindowResultNoDisplayMode = 4;
constexpr int32_t kWindowResultAlreadyRunning = 32;

enum fWindowMode : int32_t
{
    fWindowMode_Windowed = 0,
    fWindowMode_FullScreen = 1,
    fWindowMode_BorderlessFullScreen = 2,
};

struct fWindowDesc
{
    fStringA title;
    // PlatformWindowIcon records, owned by whoever set them; null keeps the system's icons.
    const void* bigIcon = nullptr;
    const void* smallIcon = nullptr;
    int32_t width = 640;  // client size in pixels
    int32_t height = 480;
    int32_t mode = fWindowMode_Windowed;
    uint8_t singleInstance = 0;
    uint8_t visible = 1;
    int32_t monitor = 0;
    void* parent = nullptr;
    uint8_t caption = 1;
    uint8_t resizable = 1;
    int32_t x = INT32_MIN;  // relative to the monitor's top-left; INT32_MIN lets the system place it
    int32_t y = INT32_MIN;

    uint32_t GetStyle() const;
    // 0; 2 when the monitor index is not below the current monitor count; 4 when full screen
    // asks for a size that is not one of the monitor's display modes.
    int32_t Validate() const;
    // The same against one given monitor set: a caller that goes on to read the monitors checks
    // and reads the one set, which a display change in between cannot shrink.
    int32_t Validate(const fMonitorSet& monitors) const;
    // Puts the outer window in the middle of its monitor (x and y relative to the monitor).
    void CentreOnMonitor();
};
