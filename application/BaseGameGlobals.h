// Process-wide values of the run loop and the frame: the frame counter across applications, the
// quit-after time (seconds, -1 = off), the minimum frame time in microseconds, whether the
// sockets layer is available and the texture loader's reduced-mips value (1: load textures
// with fewer mip levels), which start-up sets for the loader to read.
#pragma once

#include <cstdint>

uint32_t& fProcessFrameCounter();
float& fQuitAfterTime();
uint32_t& fMinimumFrameTimeUs();
bool& fWinsockAvailable();
uint32_t& fTextureLoaderReducedMips();
