// The program's developer start-up steps, after the engine core has started and before the game
// runs; the engine systems themselves start with the application shell.
#pragma once

namespace GameSystemsStart
{
// Applies the developer log settings (KESTRO_LOG_LEVELS, "channel=level" entries). False when a
// setting names an unknown channel or level, or when the park's picture (QLM_PICTURE) is asked for
// where none can be made, or when a run count (QLM_PARK_HOURS, QLM_MOVIE_FRAMES) is set to
// something other than a count in range; Stop must still be called.
bool Start();
// Undoes Start (nothing is held yet).
void Stop();
}
