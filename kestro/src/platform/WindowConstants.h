// Window-system numbers the engine relies on, with the values the original window system gave
// them: message codes, their parameters, window styles, position flags and hit-test codes.
#pragma once

#include <cstdint>

namespace fWin
{
// Messages.
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmMove = 0x0003;
constexpr uint32_t kWmSize = 0x0005;
constexpr uint32_t kWmActivate = 0x0006;
constexpr uint32_t kWmSetFocus = 0x0007;
constexpr uint32_t kWmKillFocus = 0x0008;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmShowWindow = 0x0018;
constexpr uint32_t kWmSetCursor = 0x0020;
constexpr uint32_t kWmGetMinMaxInfo = 0x0024;
constexpr uint32_t kWmDisplayChange = 0x007E;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmChar = 0x0102;
constexpr uint32_t kWmMouseFirst = 0x0200;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmLButtonDblClk = 0x0203;
constexpr uint32_t kWmRButtonDown = 0x0204;
constexpr uint32_t kWmRButtonUp = 0x0205;
constexpr uint32_t kWmMButtonDown = 0x0207;
constexpr uint32_t kWmMButtonUp = 0x0208;
constexpr uint32_t kWmMouseWheel = 0x020A;
constexpr uint32_t kWmMouseLeave = 0x02A3;

// Mouse-message wParam key flags.
constexpr uint64_t kMkLButton = 0x0001;
constexpr uint64_t kMkRButton = 0x0002;
constexpr uint64_t kMkShift = 0x0004;
constexpr uint64_t kMkControl = 0x0008;
constexpr uint64_t kMkMButton = 0x0010;
constexpr int32_t kWheelDelta = 120;

// WM_SIZE wParam.
constexpr uint64_t kSizeRestored = 0;
constexpr uint64_t kSizeMinimized = 1;
constexpr uint64_t kSizeMaximized = 2;
// WM_ACTIVATE low word of wParam.
constexpr uint64_t kWaInactive = 0;
constexpr uint64_t kWaActive = 1;
// WM_SHOWWINDOW lParam.
constexpr int64_t kSwParentClosing = 1;
constexpr int64_t kSwParentOpening = 3;
// WM_SETCURSOR hit tests (low word of lParam).
constexpr uint32_t kHtNowhere = 0;
constexpr uint32_t kHtClient = 1;
constexpr uint32_t kHtCaption = 2;

// Window styles.
constexpr uint32_t kWsOverlapped = 0x00000000;
constexpr uint32_t kWsPopup = 0x80000000;
constexpr uint32_t kWsChild = 0x40000000;
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kWsCaption = 0x00C00000;
constexpr uint32_t kWsSysMenu = 0x00080000;
constexpr uint32_t kWsThickFrame = 0x00040000;
constexpr uint32_t kWsMinimizeBox = 0x00020000;
constexpr uint32_t kWsMaximizeBox = 0x00010000;
constexpr uint32_t kWsExLeft = 0;

// Position flags.
constexpr uint32_t kSwpNoZOrder = 0x0004;
constexpr uint32_t kSwpNoActivate = 0x0010;
constexpr uint32_t kSwpShowWindow = 0x0040;
constexpr uint32_t kSwpHideWindow = 0x0080;

constexpr int32_t kCwUseDefault = int32_t(0x80000000);
constexpr uint32_t kMonitorInfoPrimary = 1;
constexpr uint32_t kMbIconWarning = 0x30;
constexpr uint32_t kCfUnicodeText = 13;

// Packing of two 16-bit coordinates into an lParam, and their signed and unsigned reads.
inline int64_t MakeLParam(int32_t low, int32_t high)
{
    return int64_t(uint32_t((uint32_t(low) & 0xFFFF) | ((uint32_t(high) & 0xFFFF) << 16)));
}
inline int32_t SignedLowWord(int64_t v) { return int16_t(uint16_t(uint64_t(v) & 0xFFFF)); }
inline int32_t SignedHighWord(int64_t v) { return int16_t(uint16_t((uint64_t(v) >> 16) & 0xFFFF)); }
inline uint32_t LowWord(uint64_t v) { return uint32_t(v & 0xFFFF); }
inline uint32_t HighWord(uint64_t v) { return uint32_t((v >> 16) & 0xFFFF); }
}  // namespace fWin

// WM_GETMINMAXINFO's record: reserved, maximised size, maximised position, minimum and maximum
// tracking sizes, each {x, y}.
struct PlatformMinMaxInfo
{
    int32_t reserved[2];
    int32_t maxSize[2];
    int32_t maxPosition[2];
    int32_t minTrackSize[2];
    int32_t maxTrackSize[2];
};
