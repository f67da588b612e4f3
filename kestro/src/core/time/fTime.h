// The engine's clocks. The monotonic clock runs at the high-resolution counter's rate and is
// pulled toward the system tick count every quarter second, so it never goes backwards and
// never drifts from the system's millisecond clock. Wall-clock times count from 1601-01-01 UTC.
#pragma once

#include <cstdint>

// Normal when nanoseconds lie in -999999999..999999999 and do not have the opposite sign of
// a non-zero seconds field.
struct fTimeValue
{
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};

fTimeValue fNormaliseTime(fTimeValue t);
// Nanoseconds of a time value as one 64-bit count.
int64_t fTimeToNanoseconds(fTimeValue t);

// Starts the clock when not started yet; waits for two changes of the system tick count.
void fStartClock();
bool fClockIsStarted();
// Forgets the clock's state, so the next fStartClock starts anew (tests with a driven clock).
void fStopClock();

// Reading a clock that is not started stops in an attached debugger and returns a zero time.
fTimeValue fGetMonotonicTime();
// The monotonic time with the flag set, else the system's wall clock.
fTimeValue fGetTime(bool monotonic);
int64_t fGetTimeSinceStartNs();
// The wall-clock and monotonic times taken when the clock started.
fTimeValue fGetClockStartWallTime();
fTimeValue fGetClockStartMonotonicTime();
