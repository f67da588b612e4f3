// The engine's per-thread floating-point mode: round to nearest, flush-to-zero and
// denormals-are-zero in the SSE control register. Every engine thread runs with it.
#pragma once

#include <cstdint>

namespace PlatformFloatMode
{
constexpr uint32_t kRoundingMask = 0x6000;  // MXCSR rounding control; 0 = round to nearest
constexpr uint32_t kFlushToZero = 0x8000;
constexpr uint32_t kDenormalsAreZero = 0x0040;
} // namespace PlatformFloatMode

// Sets the engine mode on the calling thread and leaves the other control bits (exception masks).
void fPlatformSetEngineFloatMode();
uint32_t fPlatformGetFloatControl();
void fPlatformSetFloatControl(uint32_t mxcsr);
