// The system clock source over clock_gettime, and proleptic Gregorian calendar arithmetic.
#include "kestro/src/platform/PlatformClock.h"

#include <atomic>
#include <ctime>

namespace
{
// Reads the system clocks, converts times between UTC and the local zone, and turns file times
// into calendar fields and back. Callers reach a source through fPlatformClock, which returns the
// one in g_installed or, when that is null, the system source. The calendar functions do their own
// day arithmetic without a clock or zone, and FileTimeLocalToUtc uses them to fill the fields
// mktime needs. File times of 2^63 and above are refused by the conversions, which work with
// signed values.
class SystemClockSource final : public PlatformClockSource
{
public:
    uint64_t CounterFrequency() override { return kSystemCounterFrequency; }
    uint64_t Counter() override { return fPlatformSystemCounter(); }

    uint64_t TickCountMs() override
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    }

    uint64_t SystemFileTime() override
    {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return kFileTimeUnixEpoch + static_cast<uint64_t>(ts.tv_sec) * kFileTimeTicksPerSecond +
               static_cast<uint64_t>(ts.tv_nsec) / 100;
    }

    bool FileTimeUtcToLocal(uint64_t utc, uint64_t* local) override
    {
        if (utc >= (1ull << 63))
            return false;
        const int64_t unixTicks = static_cast<int64_t>(utc) - static_cast<int64_t>(kFileTimeUnixEpoch);
        const int64_t ticksPerSecond = static_cast<int64_t>(kFileTimeTicksPerSecond);
        // Division truncates toward zero, so a time before 1970 with a fraction needs one second
        // less: -1 tick divides to 0 and becomes second -1.
        time_t seconds = static_cast<time_t>(unixTicks / ticksPerSecond - (unixTicks % ticksPerSecond < 0 ? 1 : 0));
        tm parts;
        if (!localtime_r(&seconds, &parts))
            return false;
        *local = static_cast<uint64_t>(static_cast<int64_t>(utc) + static_cast<int64_t>(parts.tm_gmtoff) * ticksPerSecond);
        return true;
    }

    bool FileTimeLocalToUtc(uint64_t local, uint64_t* utc) override
    {
        if (local >= (1ull << 63))
            return false;
        PlatformSystemTime st;
        if (!fPlatformFileTimeToSystemTime(local, &st))
            return false;
        tm parts{};
        parts.tm_year = st.year - 1900;
        parts.tm_mon = st.month - 1;
        parts.tm_mday = st.day;
        parts.tm_hour = st.hour;
        parts.tm_min = st.minute;
        parts.tm_sec = st.second;
        // Lets mktime work out from the zone's rules whether daylight saving time applies at this
        // local time.
        parts.tm_isdst = -1;
        const time_t seconds = mktime(&parts);
        if (seconds == static_cast<time_t>(-1) && parts.tm_year != 69)
            return false;
        // mktime dropped the sub-second part; carry it over from the local time.
        const uint64_t subSecond = local % kFileTimeTicksPerSecond;
        const int64_t value = static_cast<int64_t>(kFileTimeUnixEpoch) +
                              static_cast<int64_t>(seconds) * static_cast<int64_t>(kFileTimeTicksPerSecond) +
                              static_cast<int64_t>(subSecond);
        // A local time just after 1601-01-01 in a zone ahead of UTC lies before file time 0, which
        // the unsigned result cannot hold.
        if (value < 0)
            return false;
        *utc = static_cast<uint64_t>(value);
        return true;
    }
};

SystemClockSource g_systemSource;

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint32_t DaysInMonth(int64_t year, uint32_t month)
{
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29u : kDays[month - 1];
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d)
{
    // Years are counted from March, so that the leap day comes last; January and February belong
    // to the year before. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const uint32_t yoe = static_cast<uint32_t>(y - era * 400);
    const uint32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Undoes DaysFromCivil over the same March-based eras of 400 years, or 146097 days. Day 0 gives
// era 4, doe 135080, yoe 369, doy 306 and mp 10, which is January 1; the year moves on to 1970
// because the month is at most 2.
void CivilFromDays(int64_t z, int64_t* year, uint32_t* month, uint32_t* day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const uint32_t doe = static_cast<uint32_t>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term keeps the era's final day,
    // 146096, in year 399 instead of 400.
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32_t mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;
} // namespace

std::atomic<PlatformClockSource*> PlatformClockDetail::g_installed{nullptr};

PlatformClockSource& fPlatformClock()
{
    PlatformClockSource* s = PlatformClockDetail::g_installed.load(std::memory_order_acquire);
    return s ? *s : g_systemSource;
}

PlatformClockSource* fPlatformSetClockSource(PlatformClockSource* source)
{
    // Swaps in one atomic step. The answer is never null: with nothing installed it is the system
    // source.
    PlatformClockSource* previous = PlatformClockDetail::g_installed.exchange(source, std::memory_order_acq_rel);
    return previous ? previous : &g_systemSource;
}

bool fPlatformSystemTimeToFileTime(const PlatformSystemTime& st, uint64_t* fileTime)
{
    // The month is checked before DaysInMonth runs, which indexes its table with month - 1.
    if (st.year < 1601 || st.year > 30827 || st.month < 1 || st.month > 12 || st.day < 1 ||
        st.day > DaysInMonth(st.year, st.month) || st.hour > 23 || st.minute > 59 || st.second > 59 ||
        st.milliseconds > 999)
        return false;
    const int64_t days = DaysFromCivil(st.year, st.month, st.day) + kDays1601To1970;
    // 1970-01-01 00:00 gives 134774 days and 11644473600 seconds, which in ticks is
    // kFileTimeUnixEpoch.
    const uint64_t seconds = static_cast<uint64_t>(days) * 86400ull + st.hour * 3600ull + st.minute * 60ull + st.second;
    *fileTime = seconds * kFileTimeTicksPerSecond + st.milliseconds * 10000ull;
    return true;
}

bool fPlatformFileTimeToSystemTime(uint64_t fileTime, PlatformSystemTime* st)
{
    if (fileTime >= (1ull << 63))
        return false;
    const uint64_t totalSeconds = fileTime / kFileTimeTicksPerSecond;
    const int64_t days = static_cast<int64_t>(totalSeconds / 86400);
    const uint64_t secondOfDay = totalSeconds % 86400;
    int64_t year;
    uint32_t month, day;
    CivilFromDays(days - kDays1601To1970, &year, &month, &day);
    st->year = static_cast<uint16_t>(year);
    st->month = static_cast<uint16_t>(month);
    st->day = static_cast<uint16_t>(day);
    st->hour = static_cast<uint16_t>(secondOfDay / 3600);
    st->minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    st->second = static_cast<uint16_t>(secondOfDay % 60);
    st->milliseconds = static_cast<uint16_t>(fileTime % kFileTimeTicksPerSecond / 10000);
    // 1601-01-01 was a Monday, which is day 1 of the system's Sunday-based week.
    st->dayOfWeek = static_cast<uint16_t>((days + 1) % 7);
    return true;
}
