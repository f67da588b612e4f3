// Start-up steps of the engine systems that the application shell does not take yet, made in
// one place of the program's start: after the engine core has started and before the game runs.
#pragma once

namespace GameSystemsStart
{
// Applies the developer log settings (KESTRO_LOG_LEVELS, "channel=level" entries), numbers the
// message types, fills the spherical-harmonic constants and makes the level-of-detail shared
// buffer. False when any step fails; Stop must still be called.
bool Start();
// Frees what Start made.
void Stop();
}
