// api.park: the boundary set and read back through the bounds service, the open state, and the
// rating, clock and calendar read as the park's managers hold them.
#include "Src/Game/Park/ParkBoundsService.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "Src/Game/Park/ParkTimeComponentManager.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

using ParkScript = ParkScriptWorld;

// Sets the boundary from a script and checks it twice, through the script's own getter and in the
// bounds service, so a value kept just on the script side would not pass.
TEST_F(ParkScript, TheBoundaryIsStoredInTheBoundsServiceAndReadBack)
{
    WithPark([&](GameWorld& world) {
        ParkBoundsService* bounds = world.GetParkBounds();
        ASSERT_NE(bounds, nullptr);
        // The first assert has to run before any set, because even a set with unusable arguments
        // stores a box, as the zero pair further down shows.
        EXPECT_EQ(Run("assert(select('#', apis.park:GetParkBoundary()) == 0, 'nothing before a set')\n"
                      "assert(apis.park:IsParkBoundaryDebugDisabled() == false)\n"
                      "apis.park:SetParkBoundary(vector3(1, 2, 3), vector3(100, 50, 200))\n"
                      "local p, h = apis.park:GetParkBoundary()\n"
                      "assert(p == vector3(1, 2, 3) and h == vector3(100, 50, 200))"),
                  "");
        ParkBoundsService::Box box;
        ASSERT_TRUE(bounds->GetBox(box));
        // One component from each vector, with different values, is enough to show position and
        // half size swapped.
        EXPECT_FLOAT_EQ(box.position.Z(), 3.0f);
        EXPECT_FLOAT_EQ(box.halfSize.X(), 100.0f);

        // One vector leaves a zero half size; none stores the zero pair, which still reads back.
        EXPECT_EQ(Run("apis.park:SetParkBoundary(vector3(4, 5, 6))\n"
                      "local p, h = apis.park:GetParkBoundary()\n"
                      "assert(p == vector3(4, 5, 6) and h == vector3(0, 0, 0))\n"
                      "apis.park:SetParkBoundary('here', 7)\n"
                      "p, h = apis.park:GetParkBoundary()\n"
                      "assert(p == vector3(0, 0, 0) and h == vector3(0, 0, 0))"),
                  "");
        EXPECT_EQ(Run("apis.park:SetShowParkBoundary(false)\n"
                      "apis.park:SetVoxelTerrainEntityID(0)"),
                  "");
        // Read from the service, which shows that the script's false arrived there. With the
        // terrain entity ID at 0 the service holds no decal record either.
        EXPECT_FALSE(bounds->IsShowingBoundary());
        EXPECT_FALSE(bounds->HasDecalRecord());
    });
}

TEST_F(ParkScript, OnlyTheBooleanTrueOpensThePark)
{
    WithPark([&](GameWorld& world) {
        ParkOpenForGuestsState* open = world.GetParkOpenForGuests();
        ASSERT_NE(open, nullptr);
        // A new park starts open, which is what makes the effect of 'yes' visible: the string is
        // truthy in Lua and still closes the park.
        EXPECT_EQ(Run("assert(apis.park:IsParkOpenForGuests() == true)\n"
                      "apis.park:SetParkOpenForGuests('yes')\n"
                      "assert(apis.park:IsParkOpenForGuests() == false)"),
                  "");
        EXPECT_FALSE(open->IsOpen());
        // The park is opened again first, because a call without an argument on a closed park
        // would prove nothing.
        EXPECT_EQ(Run("apis.park:SetParkOpenForGuests(true)"), "");
        EXPECT_TRUE(open->IsOpen());
        EXPECT_EQ(Run("apis.park:SetParkOpenForGuests()"), "");
        EXPECT_FALSE(open->IsOpen());
    });
}

// Sets a clock with known proportions, then writes the manager's own records into a chunk as
// literals for the script to compare with.
TEST_F(ParkScript, TheClockCalendarRatingAndEntranceReadAsTheParkHoldsThem)
{
    WithPark([&](GameWorld& world) {
        Game::Park::ParkTimeComponentManager* time = world.Managers().parkTime;
        ASSERT_NE(time, nullptr);
        Game::Park::ParkTimeSpec spec;
        spec.DayDuration = 600.0f;
        spec.MonthDuration = 6000.0f;
        // 0.5625 of a day is 13.5 hours, hence 13:30. Between opening at 0.25 and closing at 0.75
        // it is (0.5625 - 0.25) / 0.5 = 0.625 of the way, the fourth value the script gets. These
        // fractions are exact in binary, so the chunk can compare with ==.
        spec.InitialPropThroughDay = 0.5625f;
        spec.InitialPropThroughMonth = 0.5f;
        spec.OpeningPropThroughDay = 0.25f;
        spec.ClosingPropThroughDay = 0.75f;
        ASSERT_TRUE(AddOne(*time, 7, &spec));
        // A step of zero moves no time, so the clock still stands at the initial proportions.
        time->AdvanceBy(0.0f);
        const Game::Park::ParkDayRecord day = time->GetTimeOfDay();
        ASSERT_EQ(day.hour, 13);
        ASSERT_EQ(day.minute, 30);
        const Game::Park::ParkMonthRecord month = time->GetYearMonthDate();
        // std::to_string writes six decimals, which can be off by up to 0.0000005, so the month's
        // proportion is compared within 1e-6. This park has no entrance, and its focus reads as
        // the zero vector.
        const std::string code =
            "local h, m, p, c = apis.park:GetTimeOfDay()\n"
            "assert(h == 13 and m == 30 and p == 0.5625 and c == 0.625, table.concat({h, m, p, c}, ' '))\n"
            "local y, mo, d, q = apis.park:GetYearMonthDate()\n"
            "assert(y == " + std::to_string(month.year) + " and mo == " + std::to_string(month.month) +
            " and d == " + std::to_string(month.dayOfMonth) + ")\n"
            "assert(math.abs(q - " + std::to_string(month.propThroughMonth) + ") < 1e-6)\n"
            "assert(apis.park:GetParkRating() == " + std::to_string(world.Managers().parkRating->GetParkRating()) + ")\n"
            "assert(apis.park:HasParkEntrance() == false)\n"
            "assert(apis.park:GetParkEntranceFocus() == vector3(0, 0, 0))";
        EXPECT_EQ(Run(code.c_str()), "");
    });
}
