// The park's frame cost, logged when QLM_FRAME_COST=N asks for it: every N active park frames one
// line of the wall and processor milliseconds per frame over them, with the guest counts they ran
// with. The park-scale benchmark reads these lines; nothing else logs them, so a plain run's log
// holds no timing.
#pragma once

#include <cstdint>

class ParkFrameCost
{
public:
    // The frames of a window asked for by QLM_FRAME_COST; 0 when not asked for.
    static uint64_t RequestedWindow();
    // A frame count that is set but not a count in range fails the start-up (one line).
    static bool CheckStart();

    explicit ParkFrameCost(uint64_t window) : m_window(window) {}
    // Once per active park frame, at its end, with the park's guests.
    void Step(const char* world, uint64_t guests);

private:
    uint64_t m_window;
    uint64_t m_frames = 0;
    uint64_t m_windowFrames = 0;
    uint64_t m_guestsLow = 0, m_guestsHigh = 0;
    double m_wall = 0.0, m_cpu = 0.0;
};
