#include "FakeClockSource.h"

#include "kestro/src/core/time/fTime.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
class DrivenClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fStopClock();
        fPlatformSetClockSource(&m_fake);
    }
    void TearDown() override
    {
        fStopClock();
        fPlatformSetClockSource(nullptr);
    }
    // Starts with 1 ms between tick reads; the start anchors at 100.002 s on the counter.
    void Start()
    {
        m_fake.stepPerTickRead = 10000;
        fStartClock();
        m_fake.stepPerTickRead = 0;
    }
    FakeClockSource m_fake;
};

int64_t Ns(fTimeValue t) { return fTimeToNanoseconds(t); }
} // namespace

TEST(fTimeValue, NormalisingMovesNanosecondsIntoRangeWithTheSecondsSign)
{
    struct Case
    {
        fTimeValue in, out;
    };
    const Case cases[] = {
        {{1, -1}, {0, 999999999}},
        {{-1, 5}, {0, -999999995}},
        {{0, 2000000001}, {2, 1}},
        {{0, -2000000001}, {-2, -1}},
        {{3, 0}, {3, 0}},
        {{-3, -999999999}, {-3, -999999999}},
        {{2, -1500000000}, {0, 500000000}},
    };
    for (const Case& c : cases)
    {
        const fTimeValue n = fNormaliseTime(c.in);
        EXPECT_EQ(n.seconds, c.out.seconds) << c.in.seconds << " " << c.in.nanoseconds;
        EXPECT_EQ(n.nanoseconds, c.out.nanoseconds) << c.in.seconds << " " << c.in.nanoseconds;
    }
}

TEST_F(DrivenClock, StartAnchorsOnTheTickCountAndWallClockReadsFileTime)
{
    m_fake.fileTime = 10000005;
    Start();
    EXPECT_TRUE(fClockIsStarted());
    const fTimeValue start = fGetClockStartMonotonicTime();
    EXPECT_EQ(start.seconds, 100);
    EXPECT_EQ(start.nanoseconds, 2000000);
    const fTimeValue wall = fGetTime(false);
    EXPECT_EQ(wall.seconds, 1);
    EXPECT_EQ(wall.nanoseconds, 500);
    EXPECT_EQ(fGetClockStartWallTime().nanoseconds, 500);
    m_fake.now += 1000000;
    EXPECT_EQ(fGetTimeSinceStartNs(), 100000000);
    EXPECT_EQ(Ns(fGetTime(true)), Ns(fGetMonotonicTime()));
}

TEST_F(DrivenClock, CounterReadingsBeyondDoublePrecisionConvertExactly)
{
    // A counter past 2^53 counts: the conversion takes the wide arithmetic and stays exact. As
    // in the test above, the start anchors two tick-count steps (20000 counts) after the counter.
    m_fake.now = (uint64_t(1) << 60) / 10000 * 10000;
    const uint64_t t = m_fake.now + 20000;
    Start();
    const fTimeValue start = fGetClockStartMonotonicTime();
    EXPECT_EQ(uint64_t(start.seconds), t / 10000000);
    EXPECT_EQ(uint64_t(start.nanoseconds), t % 10000000 * 100);
    m_fake.now += 1234567;
    EXPECT_EQ(fGetTimeSinceStartNs(), 123456700);
}

TEST_F(DrivenClock, TickCountAheadSpeedsTheClockUpByAtMostTheCorrectionLimit)
{
    Start();
    // 0.3 s later the tick count is 10 ms ahead: the re-anchoring reading shows counter time,
    // and from then on the clock runs 1/8 of the clamped error (1/400 s per second) faster.
    m_fake.now += 3000000;
    m_fake.tickLead = 100000;
    const fTimeValue reanchored = fGetMonotonicTime();
    EXPECT_EQ(reanchored.seconds, 100);
    EXPECT_EQ(reanchored.nanoseconds, 302000000);
    m_fake.now += 2000000;
    EXPECT_EQ(Ns(fGetMonotonicTime()) - Ns(reanchored), 200250000);
}

TEST_F(DrivenClock, TickCountBehindSlowsTheClockButNeverTurnsItBack)
{
    Start();
    m_fake.now += 3000000;
    m_fake.tickLead = -200000;
    const int64_t reanchored = Ns(fGetMonotonicTime());
    m_fake.now += 2000000;
    const int64_t later = Ns(fGetMonotonicTime());
    EXPECT_EQ(later - reanchored, 199750000);
    // Many re-anchorings against a tick count far behind: readings only go forward.
    int64_t last = later;
    for (int i = 0; i < 200; ++i)
    {
        m_fake.now += 2600000 + static_cast<uint64_t>(i % 7) * 1000;
        m_fake.tickLead -= 500000;
        const int64_t t = Ns(fGetMonotonicTime());
        EXPECT_GT(t, last);
        last = t;
    }
}

TEST_F(DrivenClock, ReadingsBetweenReanchoringsFollowTheCorrectedRateExactly)
{
    // After a clamped correction the rate is (denominator +- frequency / 3200) / denominator.
    // Every reading up to a quarter second past the anchor is anchor time + floor(d * numerator /
    // denominator) counts, also where that crosses into the next second. Counters of 10 MHz and of
    // 1 GHz (the system's, a count per nanosecond) give the same times at the same moments.
    const struct
    {
        int64_t tickLead;  // at 10 MHz
        int64_t correction;
    } cases[] = {{100000, 3125}, {-200000, -3125}};
    for (const uint64_t scale : {uint64_t(1), uint64_t(100)})
    {
        const uint64_t frequency = FakeClockSource::kFrequency * scale;
        const uint64_t denominator = frequency / 4;
        for (const auto& c : cases)
        {
            fStopClock();
            m_fake.frequency = frequency;
            m_fake.now = 1000000000 * scale;
            m_fake.tickLead = 0;
            m_fake.stepPerTickRead = 10000 * scale;
            fStartClock();
            m_fake.stepPerTickRead = 0;
            m_fake.now += 9000000 * scale;  // 0.9 s on: the anchor lands at 100.902 s
            m_fake.tickLead = c.tickLead * int64_t(scale);
            const uint64_t anchorCounts = uint64_t(Ns(fGetMonotonicTime())) / (1000000000 / frequency);
            const uint64_t anchor = m_fake.now;
            const uint64_t numerator = uint64_t(int64_t(denominator) + c.correction * int64_t(scale));
            for (uint64_t d : {uint64_t(0), uint64_t(1), uint64_t(7), uint64_t(979999) * scale, uint64_t(980000) * scale,
                               uint64_t(980001) * scale, uint64_t(1234567) * scale + 1, denominator - 1, denominator})
            {
                m_fake.now = anchor + d;
                const uint64_t counts = anchorCounts + uint64_t((unsigned __int128)d * numerator / denominator);
                const fTimeValue v = fGetMonotonicTime();
                EXPECT_EQ(uint64_t(v.seconds), counts / frequency) << frequency << " " << c.tickLead << " " << d;
                EXPECT_EQ(uint64_t(v.nanoseconds), counts % frequency * (1000000000 / frequency))
                    << frequency << " " << c.tickLead << " " << d;
            }
        }
    }
}

TEST_F(DrivenClock, ACounterReadingBelowTheAnchorHoldsTheClockStill)
{
    // At 10 MHz and at 1 GHz (whose readings are taken apart into seconds and nanoseconds): a
    // count below the anchor in the same counter second, and half a second below it.
    for (const uint64_t scale : {uint64_t(1), uint64_t(100)})
        for (const uint64_t back : {uint64_t(1), uint64_t(5000000) * scale})
        {
            fStopClock();
            m_fake.frequency = FakeClockSource::kFrequency * scale;
            m_fake.now = 1000000000 * scale;
            m_fake.tickLead = 0;
            m_fake.stepPerTickRead = 10000 * scale;
            fStartClock();
            m_fake.stepPerTickRead = 0;
            m_fake.now += 3000000 * scale;
            const int64_t before = Ns(fGetMonotonicTime());
            m_fake.now -= back;
            EXPECT_EQ(Ns(fGetMonotonicTime()), before) << scale << " " << back;
        }
}

TEST_F(DrivenClock, ReadingAClockNotStartedGivesZero)
{
    EXPECT_FALSE(fClockIsStarted());
    EXPECT_EQ(Ns(fGetMonotonicTime()), 0);
    EXPECT_EQ(Ns(fGetTime(false)), 0);
    EXPECT_EQ(fGetTimeSinceStartNs(), 0);
}

TEST(fTime, SystemClockReadingsFromManyThreadsNeverGoBackwards)
{
    fStopClock();
    fStartClock();
    std::vector<std::thread> threads;
    std::atomic<int> backwards{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Past the first re-anchoring, a quarter second after the start.
            int64_t last = 0;
            while (last < 350000000)
            {
                const int64_t now = fGetTimeSinceStartNs();
                if (now < last)
                    backwards.fetch_add(1);
                last = now;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_GE(fGetTimeSinceStartNs(), 0);
    // Wall clock after 2020 in seconds since 1601.
    EXPECT_GT(fGetTime(false).seconds, 13222310400ll);
}
