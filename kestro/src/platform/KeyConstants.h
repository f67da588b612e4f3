// Virtual-key codes with the values the original window system gave them.
#pragma once

#include <cstdint>

namespace fVk
{
constexpr uint32_t kBack = 0x08;
constexpr uint32_t kTab = 0x09;
constexpr uint32_t kReturn = 0x0D;
constexpr uint32_t kShift = 0x10;
constexpr uint32_t kControl = 0x11;
// The Alt key. Like kShift and kControl it does not tell left from right; kLMenu and kRMenu do.
constexpr uint32_t kMenu = 0x12;
constexpr uint32_t kPause = 0x13;
constexpr uint32_t kCapital = 0x14;
constexpr uint32_t kEscape = 0x1B;
constexpr uint32_t kSpace = 0x20;
// Page Up; kNext is Page Down.
constexpr uint32_t kPrior = 0x21;
constexpr uint32_t kNext = 0x22;
constexpr uint32_t kEnd = 0x23;
constexpr uint32_t kHome = 0x24;
constexpr uint32_t kLeft = 0x25;
constexpr uint32_t kUp = 0x26;
constexpr uint32_t kRight = 0x27;
constexpr uint32_t kDown = 0x28;
constexpr uint32_t kInsert = 0x2D;
constexpr uint32_t kDelete = 0x2E;
// The numpad digits follow in order from here, so digit 7 is kNumpad0 + 7 = 0x67.
constexpr uint32_t kNumpad0 = 0x60;
constexpr uint32_t kMultiply = 0x6A;
constexpr uint32_t kAdd = 0x6B;
constexpr uint32_t kSubtract = 0x6D;
constexpr uint32_t kDecimal = 0x6E;
constexpr uint32_t kDivide = 0x6F;
// Function keys are consecutive: key n is kF1 + n - 1, so F5 is 0x74 and F12 comes out at 0x7B.
constexpr uint32_t kF1 = 0x70;
constexpr uint32_t kF12 = 0x7B;
constexpr uint32_t kNumLock = 0x90;
constexpr uint32_t kScroll = 0x91;
constexpr uint32_t kLShift = 0xA0;
constexpr uint32_t kRShift = 0xA1;
constexpr uint32_t kLControl = 0xA2;
constexpr uint32_t kRControl = 0xA3;
constexpr uint32_t kLMenu = 0xA4;
constexpr uint32_t kRMenu = 0xA5;
// The characters noted beside the numbered kOem keys are those of the US layout; another keyboard
// layout may produce different ones from the same code.
constexpr uint32_t kOem1 = 0xBA;  // ;:
constexpr uint32_t kOemPlus = 0xBB;
constexpr uint32_t kOemComma = 0xBC;
constexpr uint32_t kOemMinus = 0xBD;
constexpr uint32_t kOemPeriod = 0xBE;
constexpr uint32_t kOem2 = 0xBF;  // /?
constexpr uint32_t kOem3 = 0xC0;  // `~
constexpr uint32_t kOem4 = 0xDB;  // [{
constexpr uint32_t kOem5 = 0xDC;  // \|
constexpr uint32_t kOem6 = 0xDD;  // ]}
constexpr uint32_t kOem7 = 0xDE;  // '"
}  // namespace fVk
