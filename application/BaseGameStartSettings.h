// What start-up takes from the settings record before any system starts: the quit-after time,
// the minimum frame time, the flags the application copies and the locale and language ids.
// Kept apart from BaseGame::Init so its cases can be checked one by one.
#pragma once

#include <cstdint>

struct BaseGameSettings;

struct StartSettingValues
{
    bool buildMachine = false;   // frame statistics on, message boxes off
    bool quitAfterOn = false;    // only a quit-after above 0 is stored
    float quitAfter = -1.0f;
    uint8_t hostedWindow = 0;
    uint8_t realtime = 0;
    uint8_t deviceFlagA = 0;
    uint8_t deviceFlagB = 0;
    bool reducedTextureMips = false;
    uint32_t localeId = 0;
    uint32_t languageId = 0;
    uint32_t minimumFrameTimeUs = 0;
};

// Locale and language from their settings when given, else the system's.
StartSettingValues ReadStartSettings(const BaseGameSettings& settings);
// Nanoseconds to whole microseconds, truncated; a negative time is no minimum, and a time past
// the 32-bit range keeps the largest minimum.
uint32_t MinimumFrameTimeMicroseconds(int64_t nanoseconds);
