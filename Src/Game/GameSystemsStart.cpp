// One place for the start-up steps the application shell does not take yet.
#include "GameSystemsStart.h"

#include "kestro/src/core/kestromath/fSphericalHarmonics.h"
#include "kestro/src/core/lod/LODManager.h"
#include "kestro/src/core/log/fLog.h"

#include <cstdlib>

// Start works through its steps in a fixed order, and Stop shuts down the level-of-detail buffer.
KESTRO_LOG_CHANNEL_EXTERN(g_logGame);

namespace GameSystemsStart
{
bool Start()
{
    bool ok = true;
    const char* logLevels = getenv("KESTRO_LOG_LEVELS");
    // Levels are applied first, so the steps below already log under them.
    if (!fLogApplyLevelSettings(logLevels))
    {
        fLogError(g_logGame, "Game", "KESTRO_LOG_LEVELS names an unknown channel or level: %s", logLevels);
        // A failure is only noted here: the remaining steps still run, so one start can report
        // both errors.
        ok = false;
    }
    fInitSphericalHarmonicConstants();
    if (!LODManager::InitialiseSharedBuffer())
    {
        fLogError(g_logGame, "Game", "the level-of-detail shared buffer could not be made");
        ok = false;
    }
    return ok;
}

void Stop()
{
    LODManager::ShutdownSharedBuffer();
}
}
