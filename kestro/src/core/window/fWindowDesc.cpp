// Window styles, validation against the current monitors, and centring.
#include "kestro/src/core/window/fWindowDesc.h"

#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/WindowConstants.h"

// Turns a window description into a style word, a validity result and a centred position. Validate
// and CentreOnMonitor read the monitor index as unsigned, so a negative index fails the same bound
// test as one that is too large. CentreOnMonitor measures the frame with the style from GetStyle,
// so mode, caption and resizable have to be set before it runs.
uint32_t fWindowDesc::GetStyle() const
{
    uint32_t style;
    if (parent)
        style = fWin::kWsChild;
    else if (mode == fWindowMode_Windowed)
        style = (caption ? fWin::kWsCaption | fWin::kWsSysMenu : 0) |
                (resizable ? fWin::kWsThickFrame | fWin::kWsMinimizeBox | fWin::kWsMaximizeBox : 0);
    else if (mode == fWindowMode_BorderlessFullScreen)
        style = fWin::kWsPopup | fWin::kWsMinimizeBox;
    else
        style = fWin::kWsOverlapped;
    if (visible)
        style |= fWin::kWsVisible;
    return style;
}

int32_t fWindowDesc::Validate() const
{
    return Validate(fWindowSystem::Monitors());
}

int32_t fWindowDesc::Validate(const fMonitorSet& monitors) const
{
    // One snapshot answers both questions, so the index and its modes always agree.
    if (uint32_t(monitor) >= monitors.count)
        return kWindowResultBadMonitor;
    // Only full screen ties the size to a display mode; the other modes accept any width and
    // height.
    if (mode != fWindowMode_FullScreen)
        return kWindowResultOk;
    for (const fDisplayMode& m : monitors.modes[uint32_t(monitor)])
        if (int64_t(m.width) == width && int64_t(m.height) == height)
            return kWindowResultOk;
    return kWindowResultNoDisplayMode;
}

void fWindowDesc::CentreOnMonitor()
{
    const fMonitorSet& monitors = fWindowSystem::Monitors();
    if (uint32_t(monitor) >= monitors.count)
        return;
    PlatformRect outer{0, 0, width, height};
    PlatformWindowBackend* backend = PlatformWindow::Get();
    if (!backend->AdjustWindowRect(&outer, GetStyle() | (visible ? fWin::kWsVisible : 0)))
        outer = {0, 0, width, height};
    const fMonitorRect& r = monitors.rects[uint32_t(monitor)];
    // A 1920 pixel wide monitor and an 816 pixel wide frame give x = 960 - 408 = 552.
    x = (r.right - r.left) / 2 - (outer.right - outer.left) / 2;
    y = (r.bottom - r.top) / 2 - (outer.bottom - outer.top) / 2;
}
