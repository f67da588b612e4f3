// The engine's per-thread floating-point mode over the SSE control register.
#include "kestro/src/platform/FloatingPointMode.h"

#include <xmmintrin.h>

uint32_t fPlatformGetFloatControl() { return _mm_getcsr(); }

void fPlatformSetFloatControl(uint32_t mxcsr) { _mm_setcsr(mxcsr); }

void fPlatformSetEngineFloatMode()
{
    using namespace PlatformFloatMode;
    uint32_t csr = _mm_getcsr();
    csr &= ~kRoundingMask;
    csr |= kFlushToZero | kDenormalsAreZero;
    _mm_setcsr(csr);
}
