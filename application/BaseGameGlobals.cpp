// Process-wide run loop values, each a function-local static so start-up order never matters.
#include "application/BaseGameGlobals.h"

uint32_t& fProcessFrameCounter()
{
    static uint32_t value = 0;
    return value;
}

float& fQuitAfterTime()
{
    static float value = -1.0f;
    return value;
}

uint32_t& fMinimumFrameTimeUs()
{
    static uint32_t value = 0;
    return value;
}

bool& fWinsockAvailable()
{
    static bool value = false;
    return value;
}

uint32_t& fTextureLoaderReducedMips()
{
    static uint32_t value = 0;
    return value;
}
