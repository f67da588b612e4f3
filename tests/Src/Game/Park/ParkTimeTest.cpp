// The park clock: the two-rate day, hour, minute and phase, the calendar and its season, the
// records published by the flip, the 'amtd' message, one component per world, proportions from a
// save taken into [0, 1), and the save client's values.
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Park/AmbienceTimeOfDaySoundboxMessage.h"
#include "Src/Game/Park/ParkTimeComponentManager.h"
#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Game::Park;

namespace
{
ParkTimeSpec Day600(float initialDay = 0.8f)
{
    ParkTimeSpec s;
    s.DayDuration = 600.0f;
    s.MonthDuration = 0.0f;
    s.InitialPropThroughDay = initialDay;
    s.OpeningPropThroughDay = 0.375f;
    s.ClosingPropThroughDay = 0.875f;
    s.ClosedDuration = 100.0f;
    return s;
}
} // namespace

TEST(ParkTime, TheOpenAndClosedHoursRunAtTheirOwnRates)
{
    // The open half takes 500 s (0.001 a second), the closed half 100 s (0.005 a second).
    struct Case
    {
        float x, t, opening, closing, expected;
    } cases[] = {
        {0.8f, 85.0f, 0.375f, 0.875f, 0.925f},   // reaches closing after 75 s, then closed
        {0.8f, 10.0f, 0.375f, 0.875f, 0.81f},    // open
        {0.9f, 10.0f, 0.375f, 0.875f, 0.95f},    // closed, before midnight
        {0.99f, 4.0f, 0.375f, 0.875f, 0.01f},    // closed across midnight
        {0.3f, 20.0f, 0.375f, 0.875f, 0.38f},    // closed up to opening at 15 s, then open
        {0.8f, 600.0f, 0.375f, 0.875f, 0.8f},    // a whole day comes back
        // Open across midnight: 0.9 to 0.1 is open, 0.2 of the day in 500 s (0.0004 a second).
        {0.95f, 100.0f, 0.9f, 0.1f, 0.99f},
        {0.95f, 200.0f, 0.9f, 0.1f, 0.03f},
        {0.09f, 50.0f, 0.9f, 0.1f, 0.1f + 0.8f / 100.0f * 25.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << " + " << c.t << " s, open " << c.opening << "-" << c.closing);
        EXPECT_NEAR(ParkClock::AdvanceDay(c.x, c.t, c.opening, c.closing, 600.0f, 100.0f), c.expected, 2e-5f);
    }
}

TEST(ParkTime, HourMinuteAndPhaseFollowTheProportion)
{
    struct Case
    {
        float x;
        int hour, minute;
        float phase;
    } cases[] = {
        {0.0f, 0, 0, 1.5f},     {0.25f, 6, 0, 0.0f},  {0.5f, 12, 0, 0.5f},
        {0.75f, 18, 0, 1.0f},   {0.3f, 7, 12, 0.1f},  {0.9999f, 23, 59, 1.4998f},
        {0.2f, 4, 48, 1.9f},    {0.125f, 3, 0, 1.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        const ParkDayRecord r = ParkClock::DayRecord(c.x);
        EXPECT_EQ(r.hour, c.hour);
        EXPECT_EQ(r.minute, c.minute);
        EXPECT_NEAR(r.dayPhase, c.phase, 1e-5f);
    }
    struct Part
    {
        float phase;
        uint32_t timeOfDay;
    } parts[] = {{0.1f, AmbienceTimeOfDaySoundboxMessage::kDawn},  {0.2f, AmbienceTimeOfDaySoundboxMessage::kDay},
                 {0.79f, AmbienceTimeOfDaySoundboxMessage::kDay},  {0.8f, AmbienceTimeOfDaySoundboxMessage::kDusk},
                 {1.19f, AmbienceTimeOfDaySoundboxMessage::kDusk}, {1.2f, AmbienceTimeOfDaySoundboxMessage::kNight},
                 {1.5f, AmbienceTimeOfDaySoundboxMessage::kNight}, {1.95f, AmbienceTimeOfDaySoundboxMessage::kNight},
                 {1.96f, AmbienceTimeOfDaySoundboxMessage::kDawn}};
    for (const Part& p : parts)
        EXPECT_EQ(AmbienceTimeOfDaySoundboxMessage::TimeOfDayOfPhase(p.phase), p.timeOfDay) << p.phase;
}

TEST(ParkTime, MonthsHaveTheirDaysAndTheSeasonRunsFromMarchToOctober)
{
    EXPECT_EQ(ParkClock::DaysInMonth(2, 4), 29u);
    EXPECT_EQ(ParkClock::DaysInMonth(2, 1), 28u);
    EXPECT_EQ(ParkClock::DaysInMonth(2, 100), 29u);  // no other leap rule
    EXPECT_EQ(ParkClock::DaysInMonth(4, 3), 30u);
    EXPECT_EQ(ParkClock::DaysInMonth(12, 3), 31u);

    ParkTimeComponentManager clock;
    ParkTimeSpec spec = Day600();
    spec.MonthDuration = 10.0f;
    spec.InitialPropThroughMonth = 0.5f;
    ASSERT_TRUE(AddOne(clock, 1, &spec));
    std::vector<std::pair<int, int>> months;
    for (int step = 0; step < 12; ++step)
    {
        clock.AdvanceBy(10.0f);
        const ParkMonthRecord m = clock.GetYearMonthDate();
        months.emplace_back(m.year, m.month);
        EXPECT_NEAR(m.propThroughMonth, 0.5f, 1e-5f);
        EXPECT_EQ(m.dayOfMonth, uint8_t(ParkClock::DaysInMonth(m.month, m.year) / 2 + 1));
    }
    EXPECT_EQ(months, (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8},
                                                       {1, 9}, {1, 10}, {2, 3}, {2, 4}, {2, 5}}));
    // One month step a frame, however long the frame.
    clock.AdvanceBy(35.0f);
    EXPECT_EQ(clock.GetYearMonthDate().month, 6);
    EXPECT_NEAR(clock.GetYearMonthDate().propThroughMonth, 3.0f, 1e-4f);
}

TEST(ParkTime, AnAdditionTakesEffectAtTheNextAdvanceAndAMonthDurationOfZeroKeepsTheDate)
{
    ParkTimeComponentManager clock;
    EXPECT_EQ(clock.GetTimeOfDay().hour, 12);
    EXPECT_EQ(clock.GetYearMonthDate().year, 1);
    clock.AdvanceBy(50.0f);  // no component: the clock stands
    EXPECT_FLOAT_EQ(clock.GetTimeOfDay().propThroughDay, 0.5f);

    ParkTimeSpec spec = Day600();
    spec.InitialPropThroughMonth = 0.25f;
    ASSERT_TRUE(AddOne(clock, 7, &spec));
    EXPECT_FLOAT_EQ(clock.GetTimeOfDay().propThroughDay, 0.5f) << "the back record is not published yet";
    const uint32_t before = clock.CurrentIndex();
    clock.AdvanceBy(85.0f);
    EXPECT_NE(clock.CurrentIndex(), before);
    EXPECT_NEAR(clock.GetTimeOfDay().propThroughDay, 0.925f, 2e-5f);
    EXPECT_FALSE(clock.IsInOpeningHours());
    const ParkMonthRecord m = clock.GetYearMonthDate();
    EXPECT_FLOAT_EQ(m.propThroughMonth, 0.25f);
    EXPECT_EQ(m.dayOfMonth, 8);  // floor(31 * 0.25) + 1
    EXPECT_EQ(m.month, 1);

    fStringA error;
    ParkTimeSpec other = Day600();
    EXPECT_EQ(AddPerEntry(clock, {{8, &other}}, &error), (std::vector<int>{0}));
    EXPECT_STREQ(error.CStr(), "Only one ParkTimeComponent is allowed at any time.");

    // Removed: the clock keeps its state and stands still.
    RemoveOne(clock, 7);
    clock.AdvanceBy(100.0f);
    EXPECT_NEAR(clock.GetTimeOfDay().propThroughDay, 0.925f, 2e-5f);
}

// A save's proportions reach the clock as they were written: a NaN, infinite or huge one never
// fell below a boundary of the day's advance and hung the frame.
TEST(ParkTime, ProportionsFromASaveAreWrappedIntoTheDayAndNonFiniteOnesAreZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float in, out;
    } cases[] = {{0.25f, 0.25f}, {1.25f, 0.25f}, {-0.25f, 0.75f}, {3e9f, 0.0f}, {-1e-12f, 0.0f},
                 {1.0f, 0.0f},   {inf, 0.0f},    {-inf, 0.0f},    {nan, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ParkClock::WrapProportion(c.in), c.out) << c.in;

    for (float bad : {nan, inf, 1e30f})
    {
        SCOPED_TRACE(bad);
        ParkTimeComponentManager clock;
        ParkTimeSpec spec = Day600(bad);
        spec.InitialPropThroughMonth = bad;
        spec.OpeningPropThroughDay = bad;
        spec.ClosingPropThroughDay = -bad;
        spec.MonthDuration = 100.0f;
        ASSERT_TRUE(AddOne(clock, 1, &spec));
        for (int frame = 0; frame < 100; ++frame)
            clock.AdvanceBy(1.0f / 30.0f);
        const ParkDayRecord day = clock.GetTimeOfDay();
        EXPECT_GE(day.propThroughDay, 0.0f);
        EXPECT_LT(day.propThroughDay, 1.0f);
        EXPECT_TRUE(std::isfinite(clock.GetYearMonthDate().propThroughMonth));
    }
}

TEST(ParkTime, EveryAdvancePostsTheTimeOfDay)
{
    // Delivery runs the receivers as tasks.
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        ParkTimeComponentManager* clock = world->Managers().parkTime;
        ASSERT_NE(clock, nullptr);
        Messaging::Manager* messaging = world->GetMessageManager();
        const MessageTypeInfo* type = messaging->FindType(AmbienceTimeOfDaySoundboxMessage::kCode);
        ASSERT_NE(type, nullptr);
        std::vector<std::tuple<float, uint32_t, float>> seen;
        auto* receiver = Messaging::MakeReceiver([&](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
            {
                auto* t = static_cast<AmbienceTimeOfDaySoundboxMessage*>(m);
                seen.emplace_back(t->propThroughDay, t->timeOfDay, t->dayPhase);
            }
        });
        Messaging::Queue& queue = messaging->GetQueue(type->typeIndex);
        queue.AddReceiver(&receiver, Messaging::ReceiverKind::Any);

        clock->AdvanceBy(1.0f);  // no component: noon, still posted
        ParkTimeSpec spec = Day600(0.3f);
        ASSERT_TRUE(AddOne(*clock, 1, &spec));
        clock->AdvanceBy(15.0f);  // 0.3 + 15 s closed at 0.005 = 0.375
        queue.DeliverToReceivers();
        queue.RemoveReceiver(&receiver);
        receiver->Release();

        ASSERT_EQ(seen.size(), 2u);
        EXPECT_FLOAT_EQ(std::get<0>(seen[0]), 0.5f);
        EXPECT_EQ(std::get<1>(seen[0]), AmbienceTimeOfDaySoundboxMessage::kDay);
        EXPECT_FLOAT_EQ(std::get<2>(seen[0]), 0.5f);
        EXPECT_NEAR(std::get<0>(seen[1]), 0.375f, 1e-5f);
        EXPECT_EQ(std::get<1>(seen[1]), AmbienceTimeOfDaySoundboxMessage::kDay);  // phase 0.25
        EXPECT_NEAR(std::get<2>(seen[1]), 0.25f, 1e-5f);
    });
}

TEST(ParkTime, TheSaveClientWritesTheProportionsAndTheOpeningHours)
{
    ParkTimeComponentManager none;
    RecordingWriter empty;
    none.GetSaveClient().Save(empty);
    EXPECT_EQ(empty.calls, (std::vector<std::string>{"uint(0,1)"}));

    ParkTimeComponentManager clock;
    ParkTimeSpec spec = Day600(0.8f);
    spec.InitialPropThroughMonth = 0.5f;
    ASSERT_TRUE(AddOne(clock, 1, &spec));
    clock.AdvanceBy(85.0f);
    RecordingWriter writer;
    clock.GetSaveClient().Save(writer);
    const std::string day = "float(" + std::to_string(clock.GetTimeOfDay().propThroughDay) + ")";
    EXPECT_EQ(writer.calls,
              (std::vector<std::string>{"uint(1,1)", day, "float(0.500000)", "float(0.375000)", "float(0.875000)"}));
}

// A MonthDuration so short that a frame passes several months carried the day of the month past
// its month and its 8 bits; such a duration, or a non-finite one, is refused when the component
// is added. Durations of 0 or less (a still calendar) and of a second or more are taken.
TEST(ParkTime, ATinyOrNonFiniteMonthDurationIsRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float duration;
        bool taken;
    } cases[] = {{1e-30f, false}, {0.5f, false}, {nan, false}, {inf, false}, {-inf, false},
                 {0.0f, true},    {-5.0f, true}, {1.0f, true}, {3600.0f, true}};
    for (const auto& c : cases)
    {
        ParkTimeComponentManager clock;
        ParkTimeSpec spec = Day600();
        spec.MonthDuration = c.duration;
        fStringA error;
        EXPECT_EQ(AddPerEntry(clock, {{7, &spec}}, &error), (std::vector<int>{c.taken ? 1 : 0})) << c.duration;
        EXPECT_EQ(error.Length() != 0, !c.taken) << c.duration;
        clock.AdvanceBy(0.25f);
        const ParkMonthRecord m = clock.GetYearMonthDate();
        EXPECT_GE(m.dayOfMonth, 1) << c.duration;
        EXPECT_LE(m.dayOfMonth, 31) << c.duration;
    }
    // A frame step longer than a month keeps the day inside the month.
    ParkTimeComponentManager clock;
    ParkTimeSpec spec = Day600();
    spec.MonthDuration = 1.0f;
    ASSERT_TRUE(AddOne(clock, 7, &spec));
    clock.AdvanceBy(500.0f);
    EXPECT_LE(clock.GetYearMonthDate().dayOfMonth, 31);
}
