// The recording stand-in of the systems the shell drives.
#include "application/ShellSystems.h"

#include "application/ShellCallLog.h"

// Turns each call into one line of text in the shared call log and drives no real system; while
// the log is off, the calls leave no trace.
void RecordingShellSystems::Step(const char* system, const char* step) { ShellCallLog::Recordf("%s.%s", system, step); }

void RecordingShellSystems::SetAudioState(const char* group, const char* state)
{
    ShellCallLog::Recordf("Audio.SetState %s=%s", group, state);
}

void RecordingShellSystems::SetAudioVolumes(float volume, bool muteSfx, bool muteMenuMusic, bool muteRideMusic,
                                            bool muteGui)
{
    // Volume 0.5 with only the effects muted gives "Audio.SetVolumes 0.50 1000".
    ShellCallLog::Recordf("Audio.SetVolumes %.2f %d%d%d%d", double(volume), muteSfx, muteMenuMusic, muteRideMusic,
                          muteGui);
}


