// Start settings read once by BaseGame::Init.
#include "application/BaseGameStartSettings.h"

#include "application/BaseGameSettings.h"
#include "kestro/src/core/utilities/fLanguageRegion.h"

// Turns the raw settings record into the values that Init applies. Locale and language names
// become ids, with the system's own used for empty names, and the frame time limit goes from
// nanoseconds to microseconds.
uint32_t MinimumFrameTimeMicroseconds(int64_t nanoseconds)
{
    // A negative value would wrap into a minimum of over an hour per frame.
    if (nanoseconds <= 0)
        return 0;
    // Rounds down: 16,666,667 ns gives 16,666 us, and anything under 1,000 ns gives 0. Results too
    // large for 32 bits are held at the maximum instead of wrapping.
    const int64_t us = nanoseconds / 1000;
    return us > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(us);
}

StartSettingValues ReadStartSettings(const BaseGameSettings& settings)
{
    StartSettingValues v;
    v.buildMachine = settings.buildMachine != 0;
    v.quitAfterOn = settings.quitAfter > 0.0f;
    if (v.quitAfterOn)
        v.quitAfter = settings.quitAfter;
    v.hostedWindow = settings.hostedWindow;
    v.realtime = settings.realtime;
    v.deviceFlagA = settings.deviceFlagA;
    v.deviceFlagB = settings.deviceFlagB;
    v.reducedTextureMips = settings.reducedTextureMips != 0;
    v.localeId = settings.locale.IsEmpty() ? fGetSystemRegion() : fRegionFromName(settings.locale.CStr());
    v.languageId = settings.language.IsEmpty() ? fGetSystemLanguage() : fLanguageFromName(settings.language.CStr());
    v.minimumFrameTimeUs = MinimumFrameTimeMicroseconds(settings.minimumFrameTimeNs);
    return v;
}
