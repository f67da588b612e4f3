// The application's settings record: what the command-line options write and the start-up,
// the frame and the crash handler read later. Holds the fields the options and the engine core
// need so far; the application base adds the rest in its own order.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct BaseGameSettings
{
    uint8_t subtitlesGiven = 0;  // set by "-subtitles"
    uint8_t subtitlesOn = 1;
    uint32_t workerLimit = 0xFFFFFFFFu;  // no limit
    uint8_t realtime = 0;
    uint8_t singleThreaded = 0;
    uint8_t buildMachine = 0;
    fStringA locale;    // empty: the system's
    fStringA language;  // empty: the system's
    fArray<fStringA> translationFiles;
    // Set by the application before the run loop starts.
    fStringA mainScriptModule;  // empty: the start description's
    uint8_t hostedWindow = 0;
    uint8_t reducedTextureMips = 0;
    uint8_t deviceFlagA = 0;
    uint8_t deviceFlagB = 0;
    int64_t minimumFrameTimeNs = 0;
    float quitAfter = -1.0f;  // seconds; off unless above 0
    uint8_t soundEffects = 0;  // the sound kit's "TEMP_SFX" state
    fStringA thirdText;        // copied into the application by the system start
    uint8_t renderFlag = 0;    // handed to the renderer's start
};

// Applies the application's option table to `arguments` (the stored words, without the program
// path). Options before a bad argument stay applied; the result and `error` are for callers that
// want them, the application ignores both.
bool ParseCommandLine(BaseGameSettings& settings, const fArray<fStringA>& arguments, fStringA* error = nullptr);
