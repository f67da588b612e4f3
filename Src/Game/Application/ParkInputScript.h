// KESTRO_INPUT_SCRIPT: timed key events for the headless input back end, so that a run of park
// hours can be played as a user would. Each line is "<when> key <Key_Name> down|up|press", when
// being "frame N" (park frames) or "hour H" / "hour H+N" (N frames into the H-th park hour);
// '#' starts a comment. A press goes down at its frame and up at the next. Frame thread.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <vector>

class ParkInputScript
{
public:
    // Null when the variable is not set; a script that cannot be read or parsed logs why and
    // answers `failed`.
    static ParkInputScript* FromEnvironment(bool& failed);
    // Parses a script's text; false names the first bad line in `error`.
    bool Parse(const char* text, fStringA& error);

    // One park frame of park hour `hour` (1 for the first): queues the events now due.
    void Step(uint32_t hour);

    uint64_t EventCount() const { return m_events.size(); }
    uint64_t Sent() const { return m_sent; }

private:
    struct Event
    {
        bool byHour = false;
        uint32_t hour = 0;
        uint64_t frame = 0;  // park frames, or frames into the hour
        uint32_t scanCode = 0;
        bool down = false;
        bool done = false;
    };
    void Send(const Event& e);

    std::vector<Event> m_events;
    uint64_t m_frames = 0;
    uint32_t m_hour = 0;
    uint64_t m_hourStart = 0;
    uint64_t m_sent = 0;
};
