// Stand-in for the application shell's BaseGame::RunLoop until the shell exists: starts the task
// system as the shell does and runs frames of a task graph. Headless or non-interactive runs end
// by themselves after a few frames.
#pragma once

#include "GameApplication.h"

#include <cstdint>

class StandInGame final : public GameNotificationTarget
{
public:
    static constexpr uint32_t kHeadlessFrames = 8;

    // Runs the whole game on the game thread; returns the frames run.
    uint32_t Run();
    // Self-checks of the last run that failed: wrong frame results, tasks on the wrong thread, a
    // worker count that ignores the options, a window system that did not start.
    uint32_t Faults() const { return m_faults; }

    void OnNotify1(uint64_t, uint64_t) override {}
    void OnNotify2(uint64_t, uint64_t) override {}
    void OnNotify3(uint64_t, uint64_t) override {}
    void OnNotify4(uint64_t, uint64_t) override {}
    void OnNotify5(uint64_t, uint64_t) override {}
    void OnNotify6(uint64_t, uint64_t) override {}
    void OnNotify7(uint64_t, uint64_t) override {}

private:
    uint32_t m_faults = 0;
};
