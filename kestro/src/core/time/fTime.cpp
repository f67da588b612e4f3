// Monotonic clock: t = anchor time + (counter - anchor) * numerator / denominator, in counter
// units. Re-anchored when more than a quarter second has passed since the anchor; the new rate
// corrects an eighth of the distance to the tick count, at most 1/400 of the frequency. Only the
// re-anchoring writes the state: other readings take no lock.
#include "kestro/src/core/time/fTime.h"

#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/DebugOutput.h"
#include "kestro/src/platform/PlatformClock.h"
#include "kestro/src/platform/PlatformSync.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace
{
struct ClockState
{
    uint64_t frequency = 0;
    uint64_t anchor = 0;
    uint64_t anchorTime = 0;
    uint64_t numerator = 0;
    uint64_t denominator = 0;
    int64_t correctionLimit = 0;
    uint64_t countsPerMs = 0;
    // Fixed at start, for exact divisions without a divide instruction (see DivideExact).
    double inverseDenominator = 0;
    double inverseFrequency = 0;
    uint64_t nanosecondsPerCount = 0;  // 10^9 / frequency when that is whole, else 0
    // The anchor time split into whole seconds and the counts after them, and the rate as
    // d * numerator / denominator = (d when numerator >= denominator) + d * rateFactor / 2^64 with
    // rateFactor = ceil(2^64 * (numerator - that denominator) / denominator), so that a reading within
    // a quarter second of the anchor needs neither a division nor a normalisation. Stored with the
    // anchor and the numerator, under the sequence count.
    uint64_t anchorSeconds = 0;
    uint64_t anchorRest = 0;
    uint64_t rateFactor = 0;
    uint64_t rateWhole = 0;  // all ones when numerator >= denominator, else 0
    // The anchor counter as whole seconds and the counts after them, for a 1 GHz counter (the
    // system's), whose readings arrive in that form; stored with the anchor.
    uint64_t anchorCounterSeconds = 0;
    uint64_t anchorCounterRest = 0;
    // Denominator below 2^30 and numerator below twice it: the factor applies and its rounding
    // never shows.
    bool fixedPointRate = false;
    fTimeValue startWall;
    fTimeValue startMonotonic;
};

ClockState g_clock;
std::atomic<uint32_t> g_spin{0};
std::atomic<uint64_t> g_sequence{0};  // odd while the anchor and rate change
std::atomic<bool> g_started{false};

void LockClock()
{
    uint32_t expected = 0;
    while (!g_spin.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
    {
        expected = 0;
        fSpinBackoff(32);
    }
}

void UnlockClock() { g_spin.store(0, std::memory_order_release); }

fTimeValue FromFileTime(uint64_t f)
{
    return {static_cast<int64_t>(f / kFileTimeTicksPerSecond), static_cast<int32_t>(f % kFileTimeTicksPerSecond) * 100};
}

// Counter units times a ratio; 128-bit so that a long gap between readings cannot overflow.
uint64_t MulDiv(uint64_t value, uint64_t numerator, uint64_t denominator)
{
    return static_cast<uint64_t>(static_cast<unsigned __int128>(value) * numerator / denominator);
}

// floor(x / d) for x below 2^53, from a double reciprocal of d: the estimate is within two of the
// quotient and is corrected to it exactly.
uint64_t DivideExact(uint64_t x, uint64_t d, double inverse)
{
    uint64_t q = static_cast<uint64_t>(static_cast<double>(x) * inverse);
    while (q * d > x)
        --q;
    while (x - q * d >= d)
        ++q;
    return q;
}

constexpr uint64_t kExactDoubleLimit = uint64_t(1) << 53;

// value * numerator / denominator as MulDiv, without the 128-bit division when the product is small.
uint64_t ScaleByRate(uint64_t value, uint64_t numerator, uint64_t denominator, double inverseDenominator)
{
    uint64_t product;
    if (!__builtin_mul_overflow(value, numerator, &product) && product < kExactDoubleLimit)
        return DivideExact(product, denominator, inverseDenominator);
    return MulDiv(value, numerator, denominator);
}

// The anchor time's seconds and rest and the rate factor, after the anchor or the numerator changed.
void StoreDerivedState()
{
    const uint64_t frequency = g_clock.frequency;
    const uint64_t t = g_clock.anchorTime;
    const uint64_t seconds = frequency ? t / frequency : 0;
    const uint64_t denominator = g_clock.denominator, numerator = g_clock.numerator;
    __atomic_store_n(&g_clock.anchorSeconds, seconds, __ATOMIC_RELAXED);
    __atomic_store_n(&g_clock.anchorRest, t - seconds * frequency, __ATOMIC_RELAXED);
    __atomic_store_n(&g_clock.anchorCounterSeconds, g_clock.anchor / kSystemCounterFrequency, __ATOMIC_RELAXED);
    __atomic_store_n(&g_clock.anchorCounterRest, g_clock.anchor % kSystemCounterFrequency, __ATOMIC_RELAXED);
    const bool fixedPoint = denominator != 0 && denominator < (uint64_t(1) << 30) && numerator < 2 * denominator;
    __atomic_store_n(&g_clock.fixedPointRate, fixedPoint, __ATOMIC_RELAXED);
    if (!fixedPoint)
        return;  // readings take ScaleByRate
    const bool whole = numerator >= denominator;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(numerator - (whole ? denominator : 0)) << 64;
    const uint64_t factor = static_cast<uint64_t>(scaled / denominator) + (scaled % denominator != 0);
    __atomic_store_n(&g_clock.rateFactor, factor, __ATOMIC_RELAXED);
    __atomic_store_n(&g_clock.rateWhole, whole ? ~uint64_t(0) : uint64_t(0), __ATOMIC_RELAXED);
}

fTimeValue ToTimeValue(uint64_t t)
{
    const uint64_t frequency = g_clock.frequency;
    const uint64_t seconds = t < kExactDoubleLimit ? DivideExact(t, frequency, g_clock.inverseFrequency) : t / frequency;
    const uint64_t rest = t - seconds * frequency;
    fTimeValue v;
    v.seconds = static_cast<int64_t>(seconds);
    v.nanoseconds = static_cast<int32_t>(g_clock.nanosecondsPerCount ? rest * g_clock.nanosecondsPerCount
                                                                     : MulDiv(rest, 1000000000ull, frequency));
    return fNormaliseTime(v);
}

// Acquire: the sequence count read after these loads cannot move before them.
template <typename T> T Load(const T& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
template <typename T> void Store(T& v, T x) { __atomic_store_n(&v, x, __ATOMIC_RELAXED); }

// Re-anchoring (and a counter below the anchor) under the spin flag. The sequence count is odd
// from before the counter is read until the new state is stored, so a lock-free reading that
// overlaps this one is retried, and one that does not read its counter before this one.
uint64_t ReadMonotonicLocked(PlatformClockSource& source)
{
    LockClock();
    g_sequence.fetch_add(1, std::memory_order_seq_cst);
    uint64_t c = source.Counter();
    if (c < g_clock.anchor)
    {
        // A counter that runs backwards is a platform fault; hold the clock still instead.
        fPlatformDebugBreak();
        c = g_clock.anchor;
    }
    const uint64_t d = c - g_clock.anchor;
    const uint64_t t = g_clock.anchorTime + ScaleByRate(d, g_clock.numerator, g_clock.denominator, g_clock.inverseDenominator);
    if (d > g_clock.denominator)
    {
        Store(g_clock.anchor, c);
        Store(g_clock.anchorTime, t);
        const int64_t tickTime =
            static_cast<int64_t>(MulDiv(source.TickCountMs(), g_clock.frequency, 1000) + g_clock.countsPerMs / 2);
        int64_t error = tickTime - static_cast<int64_t>(t);
        if (error > g_clock.correctionLimit)
            error = g_clock.correctionLimit;
        if (error < -g_clock.correctionLimit)
            error = -g_clock.correctionLimit;
        Store(g_clock.numerator, static_cast<uint64_t>(static_cast<int64_t>(g_clock.denominator) + error / 8));
        StoreDerivedState();
    }
    g_sequence.fetch_add(1, std::memory_order_release);
    UnlockClock();
    return t;
}

// Readings within a quarter second of the anchor change nothing, so they read the state under
// the sequence count instead of taking the spin flag.
__attribute__((noinline)) fTimeValue ReadMonotonicGeneral(PlatformClockSource& source)
{
    for (;;)
    {
        const uint64_t before = g_sequence.load(std::memory_order_acquire);
        if (before & 1)
        {
            fSpinBackoff(32);
            continue;
        }
        const uint64_t anchor = Load(g_clock.anchor), anchorTime = Load(g_clock.anchorTime);
        const uint64_t numerator = Load(g_clock.numerator), denominator = Load(g_clock.denominator);
        const uint64_t c = source.Counter();
        if (c < anchor || c - anchor > denominator)
            return ToTimeValue(ReadMonotonicLocked(source));
        const uint64_t t = anchorTime + ScaleByRate(c - anchor, numerator, denominator, g_clock.inverseDenominator);
        if (g_sequence.load(std::memory_order_relaxed) == before)
            return ToTimeValue(t);
    }
}

// The general reading from the common one, which keeps nothing alive across its counter read.
__attribute__((noinline)) fTimeValue ReadMonotonicAgain()
{
    PlatformClockSource* installed = fPlatformInstalledClock();
    return ReadMonotonicGeneral(installed ? *installed : fPlatformClock());
}

// The common reading, with the system's counter read inline (installed: a test's source, or null).
// A reading within a quarter second of the anchor is anchor time + q with q = floor(d * numerator /
// denominator) below the frequency, so its seconds are the anchor's or one more: the value
// ToTimeValue gives for the sum, without dividing by the frequency. Anything else (a counter
// beyond the quarter second or below the anchor, a rate the fixed-point form does not cover, a
// counter that is not the 1 GHz one) takes the general reading, which re-reads the counter.
// The counter is read before the state: the system call then keeps nothing alive across it.
// The clock call ends in an ordered counter read, which waits for everything before it, so the
// work from one reading's counter to its result delays the next reading: the counter stays in
// the seconds and nanoseconds the system gives (d is the nanoseconds plus an offset chosen by
// the seconds), and everything but the multiply is formed beside it.
// A counter read before a re-anchoring that the state already shows lies below the new anchor,
// and a reading that overlaps a re-anchoring sees the sequence count change: both take the
// general reading, which reads the counter again. A counter read before a re-anchoring that
// starts later gives a time no later than that re-anchoring's.
inline __attribute__((always_inline)) fTimeValue ReadMonotonic(PlatformClockSource* installed)
{
    uint64_t counterSeconds, counterRest;
    if (installed)
    {
        const uint64_t c = installed->Counter();
        counterSeconds = c / kSystemCounterFrequency;
        counterRest = c % kSystemCounterFrequency;
    }
    else
        fPlatformSystemCounterParts(counterSeconds, counterRest);
    const uint64_t before = g_sequence.load(std::memory_order_acquire);
    const uint64_t anchorCounterSeconds = Load(g_clock.anchorCounterSeconds);
    const uint64_t anchorCounterRest = Load(g_clock.anchorCounterRest), denominator = Load(g_clock.denominator);
    const uint64_t anchorSeconds = Load(g_clock.anchorSeconds), anchorRest = Load(g_clock.anchorRest);
    const uint64_t rateFactor = Load(g_clock.rateFactor), rateWhole = Load(g_clock.rateWhole);
    const bool fixedPoint = Load(g_clock.fixedPointRate);
    // c - anchor while the seconds differ by 0 or 1 (more is beyond the quarter second); a counter
    // below the anchor wraps to far above the denominator.
    // Both candidates are formed beside the seconds test, which then only selects.
    const uint64_t secondsAfter = counterSeconds - anchorCounterSeconds;
    uint64_t sameSecondOffset = 0 - anchorCounterRest;
    uint64_t nextSecondOffset = kSystemCounterFrequency - anchorCounterRest;
    __asm__("" : "+r"(sameSecondOffset), "+r"(nextSecondOffset));
    uint64_t dSameSecond = counterRest + sameSecondOffset;
    uint64_t dNextSecond = counterRest + nextSecondOffset;
    __asm__("" : "+r"(dSameSecond), "+r"(dNextSecond));
    const uint64_t d = secondsAfter ? dNextSecond : dSameSecond;
    // Rounding the factor up adds less than d / 2^64 < 1 / denominator (d <= denominator <
    // 2^30) to a quotient whose fraction is a multiple of 1 / denominator below 1, so the floor
    // is exact. The sum is anchor rest + q, below twice the frequency; the multiply's high half
    // is added last, to the rest and to the rest less a second, whose sign picks the result.
    const uint64_t high = static_cast<uint64_t>((static_cast<unsigned __int128>(d) * rateFactor) >> 64);
    uint64_t partial = anchorRest + (d & rateWhole);
    uint64_t partialLessSecond = partial - kSystemCounterFrequency;
    __asm__("" : "+r"(partial), "+r"(partialLessSecond));
    const uint64_t sum = partial + high;
    const int64_t beyond = static_cast<int64_t>(partialLessSecond + high);
    const bool carry = beyond >= 0;
    const uint64_t perCount = g_clock.nanosecondsPerCount;
    // Every test is a predicted branch on data in the first-level cache.
    if ((before & 1) || !fixedPoint || secondsAfter > 1 || d > denominator || perCount != 1 ||
        g_sequence.load(std::memory_order_relaxed) != before) [[unlikely]]
        return ReadMonotonicAgain();
    // A count is a nanosecond here (the system's counter); other rates take the general reading.
    // The nanoseconds go in with the padding after them as one 64-bit value (their high half is
    // 0), so the result is not merged into a register holding the padding.
    fTimeValue v;
    v.seconds = static_cast<int64_t>(anchorSeconds + carry);
    const uint64_t nanoseconds = carry ? static_cast<uint64_t>(beyond) : sum;
    static_assert(sizeof(fTimeValue) == 16 && offsetof(fTimeValue, nanoseconds) == 8);
    std::memcpy(reinterpret_cast<char*>(&v) + offsetof(fTimeValue, nanoseconds), &nanoseconds, 8);
    return v;
}

bool CheckStarted()
{
    if (g_started.load(std::memory_order_acquire))
        return true;
    fPlatformDebugBreak();
    return false;
}
} // namespace

fTimeValue fNormaliseTime(fTimeValue t)
{
    for (;;)
    {
        if (t.nanoseconds < -999999999)
        {
            --t.seconds;
            t.nanoseconds += 1000000000;
        }
        else if (t.nanoseconds >= 1000000000)
        {
            ++t.seconds;
            t.nanoseconds -= 1000000000;
        }
        else if (t.nanoseconds < 0 && t.seconds > 0)
        {
            --t.seconds;
            t.nanoseconds += 1000000000;
        }
        else if (t.nanoseconds > 0 && t.seconds < 0)
        {
            ++t.seconds;
            t.nanoseconds -= 1000000000;
        }
        else
            return t;
    }
}

int64_t fTimeToNanoseconds(fTimeValue t)
{
    t = fNormaliseTime(t);
    return t.seconds * 1000000000ll + t.nanoseconds;
}

void fStartClock()
{
    static PlatformMutex s_startMutex;
    s_startMutex.Lock();
    if (g_started.load(std::memory_order_acquire))
    {
        s_startMutex.Unlock();
        return;
    }
    PlatformClockSource& source = fPlatformClock();
    const fTimeValue startWall = FromFileTime(source.SystemFileTime());
    const uint64_t frequency = source.CounterFrequency();
    const uint64_t t0 = source.TickCountMs();
    uint64_t t1;
    while ((t1 = source.TickCountMs()) == t0)
    {
    }
    const uint64_t c1 = source.Counter();
    uint64_t t2;
    while ((t2 = source.TickCountMs()) == t1)
    {
    }
    const uint64_t c2 = source.Counter();

    LockClock();
    g_clock.startWall = startWall;
    g_clock.frequency = frequency;
    g_clock.countsPerMs = (c2 - c1) / (t2 - t1);
    g_clock.anchor = c2;
    g_clock.anchorTime = MulDiv(t2, frequency, 1000);
    g_clock.numerator = g_clock.denominator = frequency / 4;
    g_clock.correctionLimit = static_cast<int64_t>(frequency / 400);
    g_clock.inverseDenominator = g_clock.denominator ? 1.0 / static_cast<double>(g_clock.denominator) : 0;
    g_clock.inverseFrequency = 1.0 / static_cast<double>(frequency);
    g_clock.nanosecondsPerCount = 1000000000ull % frequency == 0 ? 1000000000ull / frequency : 0;
    StoreDerivedState();
    UnlockClock();
    g_clock.startMonotonic = ReadMonotonic(fPlatformInstalledClock());
    g_started.store(true, std::memory_order_release);
    s_startMutex.Unlock();
}

bool fClockIsStarted() { return g_started.load(std::memory_order_acquire); }

void fStopClock()
{
    g_started.store(false, std::memory_order_release);
    LockClock();
    g_clock = ClockState{};
    UnlockClock();
}

fTimeValue fGetMonotonicTime()
{
    if (!CheckStarted())
        return {};
    return ReadMonotonic(fPlatformInstalledClock());
}

fTimeValue fGetTime(bool monotonic)
{
    if (!CheckStarted())
        return {};
    if (monotonic)
        return ReadMonotonic(fPlatformInstalledClock());
    return FromFileTime(fPlatformClock().SystemFileTime());
}

int64_t fGetTimeSinceStartNs()
{
    if (!CheckStarted())
        return 0;
    const fTimeValue now = ReadMonotonic(fPlatformInstalledClock());
    return fTimeToNanoseconds({now.seconds - g_clock.startMonotonic.seconds, now.nanoseconds - g_clock.startMonotonic.nanoseconds});
}

fTimeValue fGetClockStartWallTime() { return g_clock.startWall; }
fTimeValue fGetClockStartMonotonicTime() { return g_clock.startMonotonic; }
