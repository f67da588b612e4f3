// A clock source the tests drive: the counter and the tick count come from one time line that
// the test advances; the tick can run ahead of or behind the counter to model drift.
#pragma once

#include "kestro/src/platform/PlatformClock.h"

#include <cstdint>

class FakeClockSource final : public PlatformClockSource
{
public:
    static constexpr uint64_t kFrequency = 10000000;  // counts per second, unless changed

    uint64_t frequency = kFrequency;  // set before the clock starts
    uint64_t now = 1000000000;       // counter reading (100 s)
    int64_t tickLead = 0;            // counts the tick count runs ahead of the counter
    uint64_t stepPerTickRead = 0;    // advance of the time line on every tick-count read
    uint64_t fileTime = 0;
    int64_t localOffset = 0;         // file-time units local time is ahead of UTC

    uint64_t CounterFrequency() override { return frequency; }
    uint64_t Counter() override { return now; }
    uint64_t TickCountMs() override
    {
        const uint64_t ms = static_cast<uint64_t>(static_cast<int64_t>(now) + tickLead) / (frequency / 1000);
        now += stepPerTickRead;
        return ms;
    }
    uint64_t SystemFileTime() override { return fileTime; }
    bool FileTimeUtcToLocal(uint64_t utc, uint64_t* local) override
    {
        *local = static_cast<uint64_t>(static_cast<int64_t>(utc) + localOffset);
        return true;
    }
    bool FileTimeLocalToUtc(uint64_t local, uint64_t* utc) override
    {
        *utc = static_cast<uint64_t>(static_cast<int64_t>(local) - localOffset);
        return true;
    }
};
