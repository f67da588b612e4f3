// The keyboard layout that typed text and injected keys go through: virtual keys to scan codes
// and back, and the character a key gives under a key state. One table of our own, US English.
#pragma once

#include <cstdint>

namespace InputKeyboardLayout
{
// 0 when the key has no scan code.
uint32_t VirtualKeyToScanCode(uint32_t vk);
// Left and right modifiers map to the shared Shift, Ctrl and Alt keys; 0 for unknown codes.
uint32_t ScanCodeToVirtualKey(uint32_t scanCode);
// The character of a key under a 256-byte key state (bit 0x80 down, bit 0x01 toggled); the
// count of characters written (0 or 1).
int32_t ToAscii(uint32_t vk, const uint8_t keyState[256], char* out);
}  // namespace InputKeyboardLayout
