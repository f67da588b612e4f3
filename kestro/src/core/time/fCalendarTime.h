// Calendar values and their conversions in UTC or local time. Dates the calendar refuses
// (31 February, years outside 1601-30827) become 1601-01-01 00:00:00, a Monday.
#pragma once

#include <cstdint>

struct fCalendarTime
{
    static constexpr int32_t kWeekdayUnknown = 7;

    int64_t year = 1601;
    int32_t month = 0;                   // 0-11
    int32_t weekday = kWeekdayUnknown;   // 0 Monday .. 6 Sunday; 7 = still to be computed
    uint8_t dayOfMonth = 1;              // 1-31
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t nanoseconds = 0;

    // Orders two values of one year: the first differing field of month, day, hour, minute,
    // second, nanoseconds decides. Different years give false; callers compare years first.
    bool IsLaterThan(const fCalendarTime& other) const;
};

enum fTimeZone : int32_t
{
    fTimeZone_UTC = 0,
    fTimeZone_Local = 1,
};

// The value with its weekday filled in and its fields in canonical form (nanoseconds kept to
// the millisecond); a value whose weekday is already known is returned as it is.
fCalendarTime fTimeToCalendar(const fCalendarTime& calendar);
// The same instant expressed in another zone.
fCalendarTime fTimeFromCalendar(const fCalendarTime& calendar, fTimeZone from, fTimeZone to);
// Parses "year-month-day hour:minute:second" (month 1-12); missing fields keep their defaults
// (day 1, the rest 0) and out-of-range fields are clamped.
fCalendarTime fTimeFromString(const char* text);
// The UTC calendar value of a wall-clock time (seconds since 1601).
fCalendarTime fCalendarFromFileTime(uint64_t fileTime);
