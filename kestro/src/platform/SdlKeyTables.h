// SDL scancodes to the key numbers the engine reads: virtual-key codes for key messages and
// set-1 scan codes for the keyboard device. 0 where a key has no number.
#pragma once

#include <cstdint>

uint32_t fSdlScancodeToVirtualKey(int32_t sdlScancode);
uint32_t fSdlScancodeToScanCode(int32_t sdlScancode);
