// The park's autosave as the run quits: the owner's "prk_auto" autosave, when a script set one, is
// requested forced and driven to its end within the quitting frame, before the park goes away.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class SaveSystem;
class SaveUser;

class ParkQuitAutosave final
{
public:
    enum class Outcome : uint8_t
    {
        kNoneSet,  // no script set an autosave for the user: nothing is written
        kWritten,
        kFailed,   // `error` names the save system's refusal or failure
    };
    // Operations still running when the quit asks (a scheduled autosave among them) are finished
    // first; each drive is bounded by kMaxSteps save-system steps.
    static constexpr uint32_t kMaxSteps = 10000;

    static Outcome Run(SaveSystem& saves, SaveUser* user, fStringA& customName, fStringA& error);
};
