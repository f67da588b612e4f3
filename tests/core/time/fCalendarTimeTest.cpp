/*
 * Checks calendar values built from text, from fields and from file times, then zone moves and
 * ordering. Two helpers build the inputs and compare the results. Months count from 0 and weekdays
 * from Monday = 0, so 11 and 5 stand for a Saturday in December. Only the zone test installs the
 * fake clock source.
 */
#include "FakeClockSource.h"

#include "kestro/src/core/time/fCalendarTime.h"

#include <gtest/gtest.h>

namespace
{
// Copies the fields unchecked, so a test can hand over impossible values such as month 12. The
// weekday stays unknown unless one is given.
fCalendarTime Cal(int64_t y, int32_t month0, uint8_t d, uint8_t h = 0, uint8_t mi = 0, uint8_t s = 0, uint32_t ns = 0,
                  int32_t weekday = fCalendarTime::kWeekdayUnknown)
{
    fCalendarTime c;
    c.year = y;
    c.month = month0;
    c.dayOfMonth = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    c.nanoseconds = ns;
    c.weekday = weekday;
    return c;
}

// Nanoseconds are not compared here; tests that care about them check them separately.
void ExpectCal(const fCalendarTime& c, int64_t y, int32_t month0, uint8_t d, uint8_t h, uint8_t mi, uint8_t s,
               int32_t weekday, const char* what)
{
    EXPECT_EQ(c.year, y) << what;
    EXPECT_EQ(c.month, month0) << what;
    EXPECT_EQ(c.dayOfMonth, d) << what;
    EXPECT_EQ(c.hour, h) << what;
    EXPECT_EQ(c.minute, mi) << what;
    EXPECT_EQ(c.second, s) << what;
    EXPECT_EQ(c.weekday, weekday) << what;
}
} // namespace

TEST(fCalendarTime, FromStringClampsFieldsAndRefusedDatesBecome1601)
{
    struct Case
    {
        const char* text;
        int64_t y;
        int32_t month0;
        uint8_t d, h, mi, s;
        int32_t weekday;  // Monday = 0
    };
    // Each field is clamped on its own before the date as a whole is judged. Day 31 passes the
    // clamp but February has no such day, so the second row is refused. A zero month or day rises
    // to the first one, while -1 lands on the upper limit: month -1 gives December and hour -1
    // gives 23. Missing fields take their lowest value.
    const Case cases[] = {
        {"2016-13-40 25:61:61", 2016, 11, 31, 23, 59, 59, 5},
        {"2016-02-31 00:00:00", 1601, 0, 1, 0, 0, 0, 0},
        {"2016-02-29 12:34:56", 2016, 1, 29, 12, 34, 56, 0},
        {"2016-00-00 00:00:00", 2016, 0, 1, 0, 0, 0, 4},
        {"2016--1-05 -1:00:00", 2016, 11, 5, 23, 0, 0, 0},
        {"2016", 2016, 0, 1, 0, 0, 0, 4},
        {"2016-07", 2016, 6, 1, 0, 0, 0, 4},
        {"1600-12-31 23:59:59", 1601, 0, 1, 0, 0, 0, 0},
        {"30828-01-01 00:00:00", 1601, 0, 1, 0, 0, 0, 0},
        {"", 1601, 0, 1, 0, 0, 0, 0},
        {nullptr, 1601, 0, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        const fCalendarTime t = fTimeFromString(c.text);
        ExpectCal(t, c.y, c.month0, c.d, c.h, c.mi, c.s, c.weekday, c.text ? c.text : "null");
        EXPECT_EQ(t.nanoseconds, 0u);
    }
}

TEST(fCalendarTime, ToCalendarFillsTheWeekdayAndKeepsMillisecondsOnly)
{
    const fCalendarTime t = fTimeToCalendar(Cal(2024, 1, 29, 23, 59, 59, 123456789));
    ExpectCal(t, 2024, 1, 29, 23, 59, 59, 3, "2024-02-29");
    EXPECT_EQ(t.nanoseconds, 123000000u);
    // A known weekday is trusted: the value comes back as it is.
    const fCalendarTime known = fTimeToCalendar(Cal(2016, 1, 31, 0, 0, 0, 7, 2));
    // 31 February and the 7 ns both survive, so a known weekday skips the date check as well as
    // the cut to milliseconds.
    ExpectCal(known, 2016, 1, 31, 0, 0, 0, 2, "known weekday");
    EXPECT_EQ(known.nanoseconds, 7u);
    // Refused: month out of range, a second nanosecond overflow, 1900-02-29.
    ExpectCal(fTimeToCalendar(Cal(2016, 12, 1)), 1601, 0, 1, 0, 0, 0, 0, "month 12");
    // 1000000000 ns is a whole second; it is refused, not carried into the seconds.
    ExpectCal(fTimeToCalendar(Cal(2016, 0, 1, 0, 0, 0, 1000000000)), 1601, 0, 1, 0, 0, 0, 0, "ns overflow");
    ExpectCal(fTimeToCalendar(Cal(1900, 1, 29)), 1601, 0, 1, 0, 0, 0, 0, "1900-02-29");
}

TEST(fCalendarTime, FromCalendarMovesTheInstantBetweenZones)
{
    FakeClockSource fake;
    // File-time units are 100 ns, hence 10000000 to the second.
    fake.localOffset = 2 * 3600 * 10000000ll;  // local time two hours ahead of UTC
    fPlatformSetClockSource(&fake);
    const fCalendarTime local = fTimeFromCalendar(Cal(2016, 11, 31, 23, 30, 0, 250000000), fTimeZone_UTC, fTimeZone_Local);
    const fCalendarTime utc = fTimeFromCalendar(local, fTimeZone_Local, fTimeZone_UTC);
    const fCalendarTime same = fTimeFromCalendar(Cal(2016, 11, 31, 23, 30), fTimeZone_Local, fTimeZone_Local);
    // The fake lives on this test's stack, so it is withdrawn before it goes out of scope.
    fPlatformSetClockSource(nullptr);
    // 23:30 on 31 December plus two hours is 01:30 on 1 January, so day, month, year and weekday
    // all roll over.
    ExpectCal(local, 2017, 0, 1, 1, 30, 0, 6, "to local");
    EXPECT_EQ(local.nanoseconds, 250000000u);
    ExpectCal(utc, 2016, 11, 31, 23, 30, 0, 5, "back to UTC");
    // The input had no weekday, so even a move between equal zones fills it in.
    ExpectCal(same, 2016, 11, 31, 23, 30, 0, 5, "local to local");
}

TEST(fCalendarTime, IsLaterThanComparesWithinOneYearOnly)
{
    struct Case
    {
        fCalendarTime a, b;
        bool aLater;
        bool bLater;
    };
    // In the first five rows the field below the deciding one points the other way, so a
    // comparison in the wrong order fails. Weekdays do not count, and with different years neither
    // value is later.
    const Case cases[] = {
        {Cal(2016, 5, 1), Cal(2016, 4, 30), true, false},
        {Cal(2016, 4, 2), Cal(2016, 4, 1, 23, 59, 59), true, false},
        {Cal(2016, 4, 1, 10), Cal(2016, 4, 1, 9, 59), true, false},
        {Cal(2016, 4, 1, 10, 5), Cal(2016, 4, 1, 10, 4, 59), true, false},
        {Cal(2016, 4, 1, 10, 5, 6), Cal(2016, 4, 1, 10, 5, 5, 999999999), true, false},
        {Cal(2016, 4, 1, 10, 5, 6, 2), Cal(2016, 4, 1, 10, 5, 6, 1), true, false},
        {Cal(2016, 4, 1, 0, 0, 0, 0, 1), Cal(2016, 4, 1, 0, 0, 0, 0, 3), false, false},
        {Cal(2017, 0, 1), Cal(2016, 11, 31), false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a.IsLaterThan(c.b), c.aLater);
        EXPECT_EQ(c.b.IsLaterThan(c.a), c.bLater);
    }
}

TEST(fCalendarTime, WallClockFileTimesGiveUtcCalendarValues)
{
    // 1483228799 s after the Unix epoch is one second before 2017, and 9990000 units of 100 ns add
    // 999 ms.
    const uint64_t f = kFileTimeUnixEpoch + 1483228799ull * kFileTimeTicksPerSecond + 9990000;
    const fCalendarTime c = fCalendarFromFileTime(f);
    ExpectCal(c, 2016, 11, 31, 23, 59, 59, 5, "2016-12-31");
    EXPECT_EQ(c.nanoseconds, 999000000u);
}
