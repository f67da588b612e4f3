/*
 * Checks the calendar conversions and the system clock source against fixed numbers and against
 * each other. The calendar tests turn broken-down dates into 64-bit file times and back, then feed
 * in dates that must be refused. The clock test reads the one object returned by fPlatformClock
 * and compares its fine counter, coarse tick and wall clock.
 */
#include "kestro/src/platform/PlatformClock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
PlatformSystemTime St(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0, uint16_t ms = 0)
{
    // The zero sits in the day-of-week place, so a wrong weekday goes into the conversion; the
    // test expects the right one to come back out.
    return {y, mo, 0, d, h, mi, s, ms};
}
} // namespace

TEST(PlatformCalendar, KnownDatesConvertToTheirFileTimesAndBack)
{
    struct Case
    {
        PlatformSystemTime st;
        uint64_t fileTime;
        uint16_t dayOfWeek;  // Sunday = 0
    };
    // The 2016 row counts milliseconds since 1970, 1483228799999, times 10000 ticks each. The 1900
    // row lies 25508 days before 1970, so its offset is subtracted.
    const Case cases[] = {
        {St(1601, 1, 1), 0, 1},
        {St(1970, 1, 1), kFileTimeUnixEpoch, 4},
        {St(2000, 2, 29, 12), kFileTimeUnixEpoch + 951825600ull * kFileTimeTicksPerSecond, 2},
        {St(2016, 12, 31, 23, 59, 59, 999), kFileTimeUnixEpoch + 1483228799999ull * 10000ull, 6},
        {St(1900, 3, 1), kFileTimeUnixEpoch - 2203891200ull * kFileTimeTicksPerSecond, 4},
    };
    for (const Case& c : cases)
    {
        // Starts nonzero because the 1601 row expects 0, which must really be written.
        uint64_t f = 1;
        ASSERT_TRUE(fPlatformSystemTimeToFileTime(c.st, &f)) << c.st.year;
        EXPECT_EQ(f, c.fileTime) << c.st.year;
        PlatformSystemTime back{};
        ASSERT_TRUE(fPlatformFileTimeToSystemTime(f, &back));
        EXPECT_EQ(back.year, c.st.year);
        EXPECT_EQ(back.month, c.st.month);
        EXPECT_EQ(back.day, c.st.day);
        EXPECT_EQ(back.hour, c.st.hour);
        EXPECT_EQ(back.minute, c.st.minute);
        EXPECT_EQ(back.second, c.st.second);
        EXPECT_EQ(back.milliseconds, c.st.milliseconds);
        EXPECT_EQ(back.dayOfWeek, c.dayOfWeek) << c.st.year;
    }
}

TEST(PlatformCalendar, RefusesDatesOutsideTheCalendar)
{
    const PlatformSystemTime bad[] = {
        St(2016, 2, 30), St(2015, 2, 29), St(1900, 2, 29), St(2016, 4, 31), St(2016, 13, 1), St(2016, 0, 1),
        St(2016, 1, 0),  St(1600, 12, 31), St(30828, 1, 1), St(2016, 1, 1, 24), St(2016, 1, 1, 0, 60),
        St(2016, 1, 1, 0, 0, 60), St(2016, 1, 1, 0, 0, 0, 1000),
    };
    for (const PlatformSystemTime& st : bad)
    {
        // A refusal must leave the output as it was; this odd value would show a partial write.
        uint64_t f = 12345;
        EXPECT_FALSE(fPlatformSystemTimeToFileTime(st, &f)) << st.year << "-" << st.month << "-" << st.day;
        EXPECT_EQ(f, 12345u);
    }
    uint64_t f;
    EXPECT_TRUE(fPlatformSystemTimeToFileTime(St(30827, 12, 31, 23, 59, 59, 999), &f));
    PlatformSystemTime st;
    EXPECT_FALSE(fPlatformFileTimeToSystemTime(1ull << 63, &st));
}

TEST(PlatformClock, SystemSourceCountsForwardAndShareOneOrigin)
{
    PlatformClockSource& clock = fPlatformClock();
    const uint64_t f = clock.CounterFrequency();
    ASSERT_GT(f, 0u);
    // The tick is read between two counter reads, so c2 is the later reading when the two are
    // compared.
    const uint64_t c1 = clock.Counter();
    const uint64_t tick = clock.TickCountMs();
    const uint64_t c2 = clock.Counter();
    EXPECT_LE(c1, c2);
    // The coarse tick lags the fine counter by at most a few system ticks.
    const uint64_t counterMs = c2 * 1000 / f;
    EXPECT_LE(tick, counterMs + 1);
    EXPECT_LE(counterMs - tick, 100u);
    // Wall clock after 2020-01-01.
    EXPECT_GT(clock.SystemFileTime(), kFileTimeUnixEpoch + 1577836800ull * kFileTimeTicksPerSecond);
    uint64_t local = 0, utc = 0;
    // Cut to a whole second, so the trip through local time can be compared exactly.
    const uint64_t now = clock.SystemFileTime() / kFileTimeTicksPerSecond * kFileTimeTicksPerSecond;
    ASSERT_TRUE(clock.FileTimeUtcToLocal(now, &local));
    ASSERT_TRUE(clock.FileTimeLocalToUtc(local, &utc));
    EXPECT_EQ(utc, now);
}
