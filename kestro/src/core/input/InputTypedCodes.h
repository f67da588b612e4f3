// Typed codes: up to 0xFFFF a UTF-16 code unit of typed text; from 0x10000 the editing keys.
#pragma once

#include <cstdint>

namespace InputCodes
{
constexpr uint32_t kBackspace = 0x10000;
constexpr uint32_t kDelete = 0x10001;
constexpr uint32_t kEnter = 0x10002;
constexpr uint32_t kUp = 0x10003;
constexpr uint32_t kDown = 0x10004;
constexpr uint32_t kLeft = 0x10005;
constexpr uint32_t kRight = 0x10006;
constexpr uint32_t kEscape = 0x10007;
constexpr uint32_t kHome = 0x10008;
constexpr uint32_t kEnd = 0x10009;
constexpr uint32_t kPageUp = 0x1000A;
constexpr uint32_t kPageDown = 0x1000B;
constexpr uint32_t kCtrlPressed = 0x1000C;
constexpr uint32_t kShiftPressed = 0x1000D;
constexpr uint32_t kInsert = 0x1000E;
constexpr uint32_t kAltPressed = 0x1000F;
constexpr uint32_t kF1 = 0x10010;  // to F12 at 0x1001B
constexpr uint32_t kTab = 0x1001C;
constexpr uint32_t kCtrlReleased = 0x1001D;
constexpr uint32_t kShiftReleased = 0x1001E;
constexpr uint32_t kAltReleased = 0x1001F;
}  // namespace InputCodes
