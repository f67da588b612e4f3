// The counts the program's runs take from the environment (the option table is fixed):
// QLM_MOVIE_FRAMES, QLM_PARK_HOURS and the park hours' frame rate QLM_PARK_HOURS_RATE. A value
// that is set but not a count in range is refused at start-up, never read as "not set": a typing
// slip must not become a run that never ends.
#pragma once

#include <cstdint>

// A year of park hours, ten million movie frames: past these a value is a typing slip, not a run
// anyone waits for.
constexpr uint64_t kParkHoursRunLimit = 24ull * 365;
constexpr uint64_t kMovieFramesRunLimit = 10000000ull;
// Frames a second of a park-hours run: past a display's fastest rates a value is a slip too.
constexpr uint64_t kParkHoursRateLimit = 240;

struct RunCountVariable
{
    uint64_t value = 0;  // 0: unset, empty or "0" (the run is not asked for)
    bool valid = true;   // false: set to something other than a whole number from 0 to the limit
};

RunCountVariable ReadRunCountVariable(const char* name, uint64_t limit);

// Logs one line naming the variable, its text and the accepted range when it is set but refused;
// false then. The start-up check of every run count.
bool CheckRunCountVariable(const char* name, uint64_t limit);
