// Calendar conversions through the system calendar record and file times.
#include "kestro/src/core/time/fCalendarTime.h"

#include "kestro/src/platform/PlatformClock.h"

#include <cstdio>

namespace
{
// Engine weekday (Monday = 0) to the system's (Sunday = 0); 7 stays unknown.
uint16_t ToSystemWeekday(int32_t w) { return w >= 0 && w <= 5 ? static_cast<uint16_t>(w + 1) : w == 6 ? 0 : 7; }

bool ToSystem(const fCalendarTime& c, PlatformSystemTime* st)
{
    // The year limits also keep the 16-bit cast below lossless. Day and time of day are not
    // checked here; ToFileTime leaves those to the platform conversion, whose failure it also
    // turns into 0.
    if (c.year < 1601 || c.year > 30827 || c.month < 0 || c.month > 11 || c.nanoseconds >= 1000000000u)
        return false;
    st->year = static_cast<uint16_t>(c.year);
    st->month = static_cast<uint16_t>(c.month + 1);
    st->dayOfWeek = ToSystemWeekday(c.weekday);
    st->day = c.dayOfMonth;
    st->hour = c.hour;
    st->minute = c.minute;
    st->second = c.second;
    // Anything below a millisecond is dropped: 1,999,999 ns becomes 1 ms and comes back from
    // FromSystem as 1,000,000 ns.
    st->milliseconds = static_cast<uint16_t>(c.nanoseconds / 1000000u);
    return true;
}

fCalendarTime FromSystem(const PlatformSystemTime& st)
{
    fCalendarTime c;
    c.year = st.year;
    c.month = st.month - 1;
    // Inverse of ToSystemWeekday: Sunday 0 becomes 6, Monday 1 becomes 0, Saturday 6 becomes 5.
    c.weekday = st.dayOfWeek == 0 ? 6 : st.dayOfWeek - 1;
    c.dayOfMonth = static_cast<uint8_t>(st.day);
    c.hour = static_cast<uint8_t>(st.hour);
    c.minute = static_cast<uint8_t>(st.minute);
    c.second = static_cast<uint8_t>(st.second);
    c.nanoseconds = st.milliseconds * 1000000u;
    return c;
}

// The file time of a calendar value; 0 (1601-01-01) for a date the calendar refuses.
uint64_t ToFileTime(const fCalendarTime& c)
{
    PlatformSystemTime st;
    uint64_t f = 0;
    if (!ToSystem(c, &st) || !fPlatformSystemTimeToFileTime(st, &f))
        return 0;
    return f;
}
} // namespace

bool fCalendarTime::IsLaterThan(const fCalendarTime& other) const
{
    if (year != other.year)
        return false;
    if (month != other.month)
        return month > other.month;
    if (dayOfMonth != other.dayOfMonth)
        return dayOfMonth > other.dayOfMonth;
    if (hour != other.hour)
        return hour > other.hour;
    if (minute != other.minute)
        return minute > other.minute;
    if (second != other.second)
        return second > other.second;
    // Strict comparison: equal values give false in both directions.
    return nanoseconds > other.nanoseconds;
}

fCalendarTime fCalendarFromFileTime(uint64_t fileTime)
{
    PlatformSystemTime st;
    // A file time the platform refuses is replaced by 0, so st is filled from the start of the
    // calendar.
    if (!fPlatformFileTimeToSystemTime(fileTime, &st))
        fPlatformFileTimeToSystemTime(0, &st);
    return FromSystem(st);
}

fCalendarTime fTimeToCalendar(const fCalendarTime& calendar)
{
    // A known weekday is taken as proof that the value is already canonical, so nothing is
    // checked. Code that changes the date of such a value must set the weekday back to
    // kWeekdayUnknown to have it recomputed.
    if (calendar.weekday >= 0 && calendar.weekday <= 6)
        return calendar;
    return fCalendarFromFileTime(ToFileTime(calendar));
}

fCalendarTime fTimeFromCalendar(const fCalendarTime& calendar, fTimeZone from, fTimeZone to)
{
    uint64_t f = ToFileTime(calendar);
    PlatformClockSource& clock = fPlatformClock();
    uint64_t converted;
    // UTC is the middle step for each pair of zones. When a conversion fails, f keeps its previous
    // value and the time passes through unshifted.
    if (from == fTimeZone_Local && clock.FileTimeLocalToUtc(f, &converted))
        f = converted;
    if (to == fTimeZone_Local && clock.FileTimeUtcToLocal(f, &converted))
        f = converted;
    return fCalendarFromFileTime(f);
}

fCalendarTime fTimeFromString(const char* text)
{
    // sscanf leaves fields it does not reach untouched, so "2024-03" yields 1 March 2024,
    // 00:00:00. Null or unparsable text leaves year 0, which ToSystem refuses, giving the 1601
    // date.
    long long year = 0;
    unsigned month = 0, day = 1, hour = 0, minute = 0, second = 0;
    if (text)
        sscanf(text, "%lli-%2u-%2u %2u:%2u:%2u", &year, &month, &day, &hour, &minute, &second);
    // Negative fields read as huge unsigned values and so clamp to the top of their range.
    if (month == 0)
        month = 1;
    if (month > 12)
        month = 12;
    if (day == 0)
        day = 1;
    // The clamp ignores the month's length: "2023-02-45" becomes 31 February, which the conversion
    // then refuses.
    if (day > 31)
        day = 31;
    if (hour > 23)
        hour = 23;
    if (minute > 59)
        minute = 59;
    if (second > 59)
        second = 59;
    fCalendarTime c;
    c.year = year;
    c.month = static_cast<int32_t>(month) - 1;
    c.dayOfMonth = static_cast<uint8_t>(day);
    c.hour = static_cast<uint8_t>(hour);
    c.minute = static_cast<uint8_t>(minute);
    c.second = static_cast<uint8_t>(second);
    // Forces fTimeToCalendar through the file time round trip, which both validates the date and
    // computes the weekday.
    c.weekday = fCalendarTime::kWeekdayUnknown;
    c.nanoseconds = 0;
    return fTimeToCalendar(c);
}
