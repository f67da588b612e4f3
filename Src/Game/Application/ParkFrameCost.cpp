// The park's frame cost over windows of active frames.
#include "Src/Game/Application/ParkFrameCost.h"

#include "Src/Game/Application/RunCountVariable.h"
#include "Src/Game/GameLog.h"

#include <algorithm>
#include <time.h>

namespace
{
// A window longer than a park day at 60 Hz is a typing slip.
constexpr uint64_t kFrameCostWindowLimit = 60ull * 60 * 24;

double FrameCostClockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
} // namespace

uint64_t ParkFrameCost::RequestedWindow()
{
    return ReadRunCountVariable("QLM_FRAME_COST", kFrameCostWindowLimit).value;
}

bool ParkFrameCost::CheckStart() { return CheckRunCountVariable("QLM_FRAME_COST", kFrameCostWindowLimit); }

void ParkFrameCost::Step(const char* world, uint64_t guests)
{
    // The processor time is the whole process's: the workers' and the render thread's count too.
    const double wall = FrameCostClockSeconds(CLOCK_MONOTONIC), cpu = FrameCostClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    ++m_frames;
    if (m_windowFrames == 0)
    {
        // The first frame opens the window; the frames counted are the ones that end after it.
        m_wall = wall;
        m_cpu = cpu;
        m_guestsLow = m_guestsHigh = guests;
        m_windowFrames = 1;
        return;
    }
    m_guestsLow = std::min(m_guestsLow, guests);
    m_guestsHigh = std::max(m_guestsHigh, guests);
    if (m_windowFrames++ < m_window)
        return;
    const double n = double(m_window);
    fLogInfo(g_logGame, "Game",
             "Park %s: frame cost: frames %llu to %llu, guests %llu to %llu, wall %.3f ms, CPU %.3f ms per frame", world,
             (unsigned long long)(m_frames - m_window), (unsigned long long)m_frames, (unsigned long long)m_guestsLow,
             (unsigned long long)m_guestsHigh, (wall - m_wall) * 1e3 / n, (cpu - m_cpu) * 1e3 / n);
    // This frame's end opens the next window.
    m_wall = wall;
    m_cpu = cpu;
    m_guestsLow = m_guestsHigh = guests;
    m_windowFrames = 1;
}
