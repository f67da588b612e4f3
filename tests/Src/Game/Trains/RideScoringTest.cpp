// The tracked-ride scoring settings as their script module gives them: the value shapes, the
// decay triples' threshold sines, missing modules and sub-tables.
#include "Src/Game/Trains/RideScoring.h"

#include "script/host/LuaManagerFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using namespace TrackedRides;

// Checks how scoring settings are read out of a Lua module. Module registers a loader under the
// module's name, and Load then asks a fresh RideScoring for that name, so Module has to come
// first. One test runs a table of Lua snippets, each paired with a check on the resulting record.
// The other covers modules that are absent, raise an error or hold no settings, and a RideScoring
// that was given no script state.
class RideScoringTest : public LuaManagerTest
{
protected:
    // Defines the module "TrackedRideScoring.<name>" returning {tSettings = <settings>}.
    void Module(const std::string& name, const std::string& settings)
    {
        // The settings are pasted in as Lua source, so they must form a valid expression. The
        // table is built when the module is loaded, not here.
        const std::string code = "package.preload['TrackedRideScoring." + name + "'] = function() return {tSettings = " +
                                 settings + "} end";
        // A failed ASSERT leaves only this function; the calling test still goes on to Load.
        ASSERT_EQ(Run(code.c_str()), "");
    }
    std::unique_ptr<RideScoringSettings> Load(const std::string& name)
    {
        // The RideScoring dies at the end of this call, so the result has to own its data; a new
        // one each time also keeps loads apart.
        RideScoring scoring;
        scoring.SetScriptState(Kestro::LuaManager::MainStateHolder());
        return scoring.LoadSettings(name.c_str());
    }
};

TEST_F(RideScoringTest, EveryShapeReadsAsItsTableSays)
{
    struct Case
    {
        const char* what;
        const char* settings;
        std::function<void(const RideScoringSettings&)> check;
    };
    const Case cases[] = {
        {"a curve keeps only tables with a numeric value",
         "{tEINSpeedGains = {{value = 5, e = 1}, {e = 2}, {value = '3'}, 7, bSignedValue = true}}",
         [](const RideScoringSettings& s) {
             // One entry of five survives: {e = 2} has no value, {value = '3'} holds a string, 7
             // is no table, and bSignedValue is a flag rather than a point. The ASSERT also guards
             // the index below.
             ASSERT_EQ(s.speedGains.points.size(), 1u);
             const EINGainPoint& p = s.speedGains.points[0];
             EXPECT_EQ(p.e, 1.0f);
             EXPECT_EQ(p.i, 0.0f);
             EXPECT_EQ(p.n, 0.0f);
             EXPECT_EQ(p.value, 5.0f);
             EXPECT_EQ(s.speedGains.signedValue, 1);
         }},
        {"a numeric bSignedValue is false", "{tEINDropGains = {bSignedValue = 1, {value = 1}, {value = 2}}}",
         [](const RideScoringSettings& s) {
             // Lua itself counts 1 as true, but here the flag is set by the boolean true of the
             // case above and not by a number.
             EXPECT_EQ(s.dropGains.signedValue, 0);
             ASSERT_EQ(s.dropGains.points.size(), 2u);
             EXPECT_EQ(s.dropGains.points[1].value, 2.0f);
         }},
        {"numeric strings convert whole or read 0",
         "{tEINDecayRateAdjustment = {e = {{nThreshold = '0.5', nDecayFactor = 2}, {nThreshold = 'x', nDecayFactor = '1e1'}},"
         " n = {{nThreshold = ' 7 '}}}, tEINInitial = {e = '0.5x', i = 3, n = 1.5}}",
         [](const RideScoringSettings& s) {
             // Indices 0, 1 and 2 stand for e, i and n. The Lua table leaves out i, so list 1 is
             // empty, while '1e1' reads as 10 and ' 7 ' as 7 despite its spaces.
             ASSERT_EQ(s.decayAdjustment[0].size(), 2u);
             EXPECT_EQ(s.decayAdjustment[0][0].threshold, 0.5f);
             EXPECT_EQ(s.decayAdjustment[0][0].decayFactor, 2.0f);
             EXPECT_EQ(s.decayAdjustment[0][1].threshold, 0.0f);
             EXPECT_EQ(s.decayAdjustment[0][1].decayFactor, 10.0f);
             EXPECT_TRUE(s.decayAdjustment[1].empty());
             ASSERT_EQ(s.decayAdjustment[2].size(), 1u);
             EXPECT_EQ(s.decayAdjustment[2][0].threshold, 7.0f);
             // '0.5x' begins with a number but is not one as a whole, so it gives 0 and not 0.5.
             EXPECT_EQ(s.initial.e, 0.0f);
             EXPECT_EQ(s.initial.i, 3.0f);
             EXPECT_EQ(s.initial.n, 1.5f);
             EXPECT_EQ(s.initial.w, 0.0f);
         }},
        {"map keys: integral floats convert, fractions become 0, later entries replace",
         "{tEINBoosterGains = {[2.0] = {e = 1}, [2.5] = {e = 2}, [0] = {e = 3}, x = {e = 4}, [-4] = {n = 5}},"
         " tEINDropAfterLiftHillGainMultipliers = {[1] = {i = 6}, nTimeLimit = 4, nPostHillCumulativeDropLimit = 12}}",
         [](const RideScoringSettings& s) {
             // Five keys leave three entries: 2.0 becomes 2, -4 stays, and 2.5 falls together with
             // 0. The string key x must not show up, as its e = 4 is not accepted below.
             ASSERT_EQ(s.boosterGains.size(), 3u);
             EXPECT_EQ(s.boosterGains.at(2).e, 1.0f);
             // Lua walks a table's keys in no fixed order, so either of the two entries for key 0
             // may be the last one written.
             EXPECT_TRUE(s.boosterGains.at(0).e == 2.0f || s.boosterGains.at(0).e == 3.0f);
             EXPECT_EQ(s.boosterGains.at(-4).n, 5.0f);
             // The two limits sit in the same table as the multipliers but are read as plain
             // fields, so the map holds key 1 alone.
             ASSERT_EQ(s.dropAfterLiftHillGainMultipliers.size(), 1u);
             EXPECT_EQ(s.dropAfterLiftHillGainMultipliers.at(1).i, 6.0f);
             EXPECT_EQ(s.postHillTimeLimit, 4.0f);
             EXPECT_EQ(s.postHillCumulativeDropLimit, 12.0f);
         }},
        {"decay triples carry the sine of their threshold angle",
         "{tEINDecayRateDefault = {e = 1, i = 2, n = 3, nDegreesThresh = 30}, tEINDecayRateInverted = {nDegreesThresh = 90}}",
         [](const RideScoringSettings& s) {
             EXPECT_EQ(s.defaultDecayRates.e, 1.0f);
             EXPECT_EQ(s.defaultDecayRates.n, 3.0f);
             // The sine of 30 degrees is 0.5 and that of 90 degrees is 1; the tolerance allows for
             // rounding in the conversion from degrees.
             EXPECT_NEAR(s.defaultDecayRates.w, 0.5f, 1e-6f);
             EXPECT_NEAR(s.invertedDecayRates.w, 1.0f, 1e-6f);
         }},
        {"missing sub-tables and non-table sub-tables read as empty",
         "{tEINMax = 5, tEINSpeedGains = 'none', tEINDuckGains = {nGainDuration = 2.5}}",
         [](const RideScoringSettings& s) {
             EXPECT_EQ(s.maximum.e, 0.0f);
             EXPECT_TRUE(s.speedGains.points.empty());
             EXPECT_TRUE(s.boosterGains.empty());
             EXPECT_TRUE(s.decayAdjustment[0].empty());
             EXPECT_EQ(s.duckGainDuration, 2.5f);
             EXPECT_EQ(s.liftHillDecayTime, 0.0f);
         }},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case gets its own module name, Shape0, Shape1 and so on, because Lua keeps a
        // loaded module under its name and would hand back an earlier table.
        const std::string name = "Shape" + std::to_string(index++);
        Module(name, c.settings);
        const std::unique_ptr<RideScoringSettings> settings = Load(name);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->name, fStringA(("TrackedRideScoring." + name + ".tSettings").c_str()));
        c.check(*settings);
    }
}

TEST_F(RideScoringTest, AMissingOrFailingModuleGivesNoSettings)
{
    EXPECT_EQ(Load("Absent"), nullptr);
    // Run succeeds here because the error sits inside the loader function and is raised when Load
    // runs it.
    ASSERT_EQ(Run("package.preload['TrackedRideScoring.Broken'] = function() error('broken scoring') end"), "");
    EXPECT_EQ(Load("Broken"), nullptr);
    // A module without settings reads as an empty record.
    ASSERT_EQ(Run("package.preload['TrackedRideScoring.Bare'] = function() return {} end"), "");
    const std::unique_ptr<RideScoringSettings> bare = Load("Bare");
    // Null means that the module could not be loaded; a module that loads without tSettings gives
    // a record of zeros instead.
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->initial.e, 0.0f);
    // Without a script state nothing loads.
    RideScoring none;
    EXPECT_EQ(none.LoadSettings(RideScoring::kDefaultName), nullptr);
    EXPECT_EQ(none.Settings(), nullptr);
}
} // namespace
