// The train debug text against a golden page, its flag names and state names, and the debug
// switches' display fraction.
#include "Src/Game/Trains/TrainComponentManager.h"
#include "Src/Game/Trains/TrainDebug.h"
#include "kestro/src/core/debug/DebugInspectOutput.h"
#include "tests/Src/Game/Trains/TrainTestTrack.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace
{
using namespace TrainTest;

// Compares the text of the train debug pages with exact expected lines, and checks the switches
// that steer display. LinesOutput takes the place of the debug output and gathers each added line
// in order, so a whole page can be compared as one vector. The golden page needs a train that is
// first split into two runs and then given its station state, because both show in the text.
// Entries sent through AddEntry are dropped and would not appear in a comparison.
class LinesOutput final : public DebugInspectOutput
{
public:
    void AddEntry(const fStringA&) override {}
    void AddLine(const fStringA& line) override { lines.push_back(line.CStr() ? line.CStr() : ""); }
    std::vector<std::string> lines;
};

TEST(TrainDebugText, FlagNamesInBitOrder)
{
    struct Case
    {
        uint32_t flags;
        const char* text;
    };
    // Each name is followed by a space, the last one too. TBF_InvisibleStation and bit 64 have no
    // name in this text, so together they give an empty string.
    const Case cases[] = {{0, ""},
                          {TBF_Station | TBF_Brakes, "Station Brakes "},
                          {TBF_ChainLift, "ChainLift "},
                          {TBF_Booster | TBF_BlockSection, "Booster BlockSection "},
                          {TBF_InvisibleStation | 64, ""}};
    for (const Case& c : cases)
    {
        // An empty fStringA may hand back a null pointer, which std::string must not be built
        // from.
        const fStringA text = TrackFlagsText(c.flags);
        EXPECT_EQ(std::string(text.CStr() ? text.CStr() : ""), c.text) << c.flags;
    }
    EXPECT_STREQ(GetStateName(TrainState(9)), "");
}

TEST(TrainDebugText, GoldenPageOfASplitTrain)
{
    Line line({{50.0f, 0.0f, TBF_Station | TBF_Brakes}, {100.0f}});
    auto train = PlaceTrain(line, 49.0f, {3, 400.0f});
    // A gap is stored on the rear car of its pair, so car 2 holds the one printed as car[1-2].
    // 0.55 over 0.5 prints as 110.000002% because the ratio is taken in floats.
    train->Car(2).restGap = 0.5f;
    train->Car(2).measuredGap = 0.55f;
    SetTravelling(*train, 2.5f);
    // Car 0 loses the track: it goes alone; cars 1 and 2 run on and stop at the station.
    Game::TrackLib::Detach(train->Car(0).front.current.Location());
    // The detached point counts only once the runs are rebuilt. CheckStationEntry has to come
    // afterwards, since Sub(1) is the run of cars 1 and 2 that the split makes.
    train->RebuildSubTrains();
    train->Sub(1).CheckStationEntry();
    const std::vector<std::string> golden = {
        "subtrain[0]",
        " state=OffTrack",
        " track speed=2.500000 m/s",
        " track flags: ",
        " car[0]: Front: ",
        " car[0]: Rear: Station Brakes ",
        "subtrain[1]",
        " state=StoppingAtStation",
        " track speed=2.500000 m/s",
        " track flags: Station Brakes ",
        " car[1]: Front: Station Brakes ",
        " car[1]: Rear: Station Brakes ",
        " car[2]: Front: Station Brakes ",
        " car[2]: Rear: Station Brakes ",
        " car[1-2] current gap 0.550000/0.500000= 110.000002%",
    };
    // German number format writes a decimal comma, yet the page must keep its points. Where a
    // locale is not installed, setlocale leaves the current one in place and the pass still holds.
    for (const char* locale : {"C", "C.utf8", "de_DE.UTF-8"})
    {
        SCOPED_TRACE(locale);
        const char* was = std::setlocale(LC_NUMERIC, nullptr);
        // Copied because a later setlocale call may overwrite the string it returned.
        const std::string saved = was ? was : "C";
        std::setlocale(LC_NUMERIC, locale);
        LinesOutput out;
        WriteDebugText(*train, out);
        std::setlocale(LC_NUMERIC, saved.c_str());
        EXPECT_EQ(out.lines, golden);
    }
    // A zero rest gap shows no ratio.
    train->Car(2).restGap = 0.0f;
    LinesOutput out;
    WriteDebugText(*train, out);
    EXPECT_EQ(out.lines.back(), " car[1-2] current gap 0.550000/0.000000= -%");
}

TEST(TrainDebugSwitches, DisplayFractionFollowsTheLerpSwitch)
{
    TrainDebugSwitches s;
    EXPECT_TRUE(s.gapCorrection);
    EXPECT_TRUE(s.extraCarAlignment);
    EXPECT_EQ(s.maxConnectorAxisAlignments, 10);
    // A quarter of a step left over gives the fraction 0.25; with the switch off the fraction is 1
    // whatever time is left.
    EXPECT_EQ(s.DisplayFraction(0.25f / 60.0f, 1.0f / 60.0f), 0.25f);
    s.lerpDisplayTransforms = false;
    EXPECT_EQ(s.DisplayFraction(0.25f / 60.0f, 1.0f / 60.0f), 1.0f);
}
} // namespace

// The manager's pages: page 0 leads into the switches, page 1 lists all of them, page 2 the
// display switches; an entity that is no placed train gets page 2 without debug text, and pages
// past 2 are empty.
TEST(TrainDebugSwitches, ThePagesOfAnEntityThatIsNoTrain)
{
    TrainComponentManager trains;
    trains.Debug().forcedMinSpeed = 3.0f;
    // Entity 77 was never added, so these lines come from the switches alone. A null last line
    // goes with a page of no lines, where back() would be invalid.
    const struct
    {
        uint32_t page;
        size_t lines;
        const char* last;
    } cases[] = {{0, 1, "Force min Speed: 3.0 (-20 to 20)"},
                 {1, 16, "Max connector axis alignments: 10 (0 to 10)"},
                 {2, 3, "Lerp display transforms: on"},
                 {3, 0, nullptr}};
    for (const auto& c : cases)
    {
        LinesOutput out;
        trains.DebugInspect(77, c.page, &out);
        ASSERT_EQ(out.lines.size(), c.lines) << c.page;
        if (c.last)
        {
            EXPECT_EQ(out.lines.back(), c.last) << c.page;
        }
    }
    EXPECT_EQ(trains.GetDebugCount(), 2u);
}
