// The program's developer start-up steps.
#include "Src/Game/Application/GameSystemsStart.h"

#include "Src/Game/Application/ParkFrameCost.h"
#include "Src/Game/Application/ParkPictureRun.h"
#include "Src/Game/Application/RunCountVariable.h"
#include "Src/Game/GameLog.h"

#include <cstdlib>

namespace GameSystemsStart
{
bool Start()
{
    bool ok = true;
    const char* logLevels = getenv("KESTRO_LOG_LEVELS");
    if (!fLogApplyLevelSettings(logLevels))
    {
        fLogError(g_logGame, "Game", "KESTRO_LOG_LEVELS names an unknown channel or level: %s", logLevels);
        ok = false;
    }
    // A run count that is set but not a count ends the program before anything starts.
    if (!CheckRunCountVariable("QLM_PARK_HOURS", kParkHoursRunLimit))
        ok = false;
    if (!CheckRunCountVariable("QLM_MOVIE_FRAMES", kMovieFramesRunLimit))
        ok = false;
    if (!CheckRunCountVariable("QLM_PARK_HOURS_RATE", kParkHoursRateLimit))
        ok = false;
    if (!ParkFrameCost::CheckStart())
        ok = false;
    // A picture asked for where none can be made is said once, before anything starts.
    if (ok && !ParkPictureRun::CheckStart())
        ok = false;
    return ok;
}

void Stop() {}
}
