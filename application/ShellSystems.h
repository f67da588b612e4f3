// The engine systems the shell starts, feeds and stops that have no code of their own in the
// engine yet (the particle, model, extrusion and tree renderers, the interface kit, animation, the
// motion graph, physics, audio, the start-up registry and the content loader). The shell reaches each through this one
// narrow interface; the recording implementation writes every call to the shell's call log, and a
// system that gets real code replaces its calls here.
#pragma once

#include <cstdint>

class ShellSystems
{
public:
    virtual ~ShellSystems() = default;
    // One named step of one system, e.g. ("Physics", "Start").
    virtual void Step(const char* system, const char* step) = 0;
    // The sound kit's state group.
    virtual void SetAudioState(const char* group, const char* state) = 0;
    virtual void SetAudioVolumes(float volume, bool muteSfx, bool muteMenuMusic, bool muteRideMusic, bool muteGui) = 0;
};

class RecordingShellSystems final : public ShellSystems
{
public:
    void Step(const char* system, const char* step) override;
    void SetAudioState(const char* group, const char* state) override;
    void SetAudioVolumes(float volume, bool muteSfx, bool muteMenuMusic, bool muteRideMusic, bool muteGui) override;
};
