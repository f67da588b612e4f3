// Process-wide values of the run loop and the frame: the frame counter across applications, the
// quit-after time (seconds, -1 = off), the minimum frame time in microseconds and whether the
// sockets layer is available.
#pragma once

#include <cstdint>

uint32_t& fProcessFrameCounter();
float& fQuitAfterTime();
uint32_t& fMinimumFrameTimeUs();
bool& fWinsockAvailable();
