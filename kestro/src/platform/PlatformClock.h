// The clock source under the engine's clocks: a high-resolution monotonic counter, a coarse
// millisecond tick sharing the counter's origin, the wall clock as a file time (100 ns units
// since 1601-01-01 UTC) and local-time conversion. Tests install a source of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

class PlatformClockSource
{
public:
    virtual ~PlatformClockSource() = default;
    // Counts per second of Counter(); constant for the life of the source.
    virtual uint64_t CounterFrequency() = 0;
    virtual uint64_t Counter() = 0;
    // Milliseconds since the counter's origin, advancing in coarse system ticks.
    virtual uint64_t TickCountMs() = 0;
    virtual uint64_t SystemFileTime() = 0;
    // Conversions between UTC and the local zone; false when the time cannot be converted.
    virtual bool FileTimeUtcToLocal(uint64_t utc, uint64_t* local) = 0;
    virtual bool FileTimeLocalToUtc(uint64_t local, uint64_t* utc) = 0;
};

constexpr uint64_t kFileTimeTicksPerSecond = 10000000ull;

// The system source's counter: CLOCK_MONOTONIC in nanoseconds (a 1 GHz counter). Whole
// nanoseconds keep the engine clock's reading to one multiply after the system call, with no
// unit conversion on either side of the rate; 2^64 ns is far beyond any uptime. Inline for the
// engine clock's readings, which call it without the virtual call when no other source is
// installed.
constexpr uint64_t kSystemCounterFrequency = 1000000000ull;

inline uint64_t fPlatformSystemCounter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kSystemCounterFrequency + static_cast<uint64_t>(ts.tv_nsec);
}

// The same counter as its whole seconds and the nanoseconds after them (below 10^9), as the
// system gives it: a reader that keeps the two apart needs no multiply after the call.
inline void fPlatformSystemCounterParts(uint64_t& seconds, uint64_t& nanoseconds)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    seconds = static_cast<uint64_t>(ts.tv_sec);
    nanoseconds = static_cast<uint64_t>(ts.tv_nsec);
}

// The installed source (the system's unless a test installed another).
PlatformClockSource& fPlatformClock();
// The source a test installed, or null while the system's is in use.
namespace PlatformClockDetail
{
extern std::atomic<PlatformClockSource*> g_installed;
}
inline PlatformClockSource* fPlatformInstalledClock() { return PlatformClockDetail::g_installed.load(std::memory_order_acquire); }
// Installs a source; null restores the system's. Returns the previous one. Not for use while
// other threads read the clock.
PlatformClockSource* fPlatformSetClockSource(PlatformClockSource* source);

// File time of 1970-01-01 00:00 UTC.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// Calendar record in the system's layout: month 1-12, day of week 0 = Sunday.
struct PlatformSystemTime
{
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// False (out untouched) for a field out of range, a day past the month's end or a year outside
// 1601-30827. The day of week is not checked.
bool fPlatformSystemTimeToFileTime(const PlatformSystemTime& st, uint64_t* fileTime);
// False for file times of 2^63 and above.
bool fPlatformFileTimeToSystemTime(uint64_t fileTime, PlatformSystemTime* st);
