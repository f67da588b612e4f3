// The park services inside a game world: the bounds service's frame task, its command-line
// switch, and the open-for-guests state as a world-save client.
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Park/NightLightingComponentManager.h"
#include "Src/Game/Park/ParkThemingComponentManager.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <map>

// Both states go through a full binary write and read between two separate worlds, so the value
// can only reach the second world through the stream.
TEST(ParkWorldServices, TheOpenStateIsSavedAndLoadedWithTheWorld)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        for (bool open : {false, true})
        {
            auto saved = game.Make("Saved");
            ASSERT_TRUE(saved->GetParkOpenForGuests()->IsOpen()) << "open from creation";
            saved->GetParkOpenForGuests()->SetOpen(open);
            fMemoryStream stream;
            Serialisation::BinaryWriter writer(&stream);
            saved->GetSerialisation()->WriteWorld(writer);

            auto loaded = game.Make("Loaded");
            // The loading world is first put in the opposite state, so a read that left it
            // untouched would fail in both passes: for a saved false it starts at true.
            loaded->GetParkOpenForGuests()->SetOpen(!open);
            Serialisation::BinaryReader reader(stream.GetData(), stream.GetSize());
            ASSERT_TRUE(loaded->GetSerialisation()->ReadWorld(reader, true));
            EXPECT_EQ(loaded->GetParkOpenForGuests()->IsOpen(), open);
        }
    });
}

TEST(ParkWorldServices, TheBoundaryFrameTaskQueuesTheSixEntitiesOnceAndTheSwitchKeepsThemAway)
{
    RunAsMainTask(2, false, [] {
        for (bool disabled : {false, true})
        {
            // The command line outlives each world, so it is cleared at the start of a pass, and
            // the switch is stored before the game and world are made because IsDisabled is asked
            // straight after creation.
            CommandLine::Reset();
            if (disabled)
                CommandLine::StoreArgument("-disableparkboundary");
            GameWorldApp game;
            auto world = game.Make("Park");
            ParkBoundsService* bounds = world->GetParkBounds();
            ASSERT_NE(bounds, nullptr);
            EXPECT_EQ(bounds->IsDisabled(), disabled);
            EXPECT_TRUE(bounds->IsShowingBoundary()) << "the option's default";
            bounds->SetBox(fVector3(0.0f, 10.0f, 0.0f), fVector3(100.0f, 50.0f, 100.0f));
            world->Activate();
            world->CompleteActivation();
            ASSERT_TRUE(RunGameWorldFrame(*world));
            EXPECT_EQ(bounds->BoundaryEntityCount(), disabled ? 0u : 6u);
            // The second frame shows that the task does not queue again: the count stays at 6
            // rather than growing to 12.
            ASSERT_TRUE(RunGameWorldFrame(*world));
            EXPECT_EQ(bounds->BoundaryEntityCount(), disabled ? 0u : 6u);
        }
        // The last pass leaves the switch stored, and later tests in the same process would see it
        // without this reset.
        CommandLine::Reset();
    });
}

TEST(ParkWorldServices, TheThemingGridFollowsTheWorldsBoundsWithinFiveSeconds)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        world->Activate();
        world->CompleteActivation();
        Game::Park::ParkThemingComponentManager* theming = world->Managers().parkTheming;
        ASSERT_NE(theming, nullptr);
        // The expected widths are one more than a quarter of the x value: 64 / 4 + 1 = 17 here,
        // and 32 / 4 + 1 = 9 after the change below.
        world->GetParkBounds()->SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(64.0f, 10.0f, 64.0f));
        // Six steps of one second carry the world past the five seconds within which the grid has
        // to follow.
        for (int frame = 0; frame < 6; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f));
        EXPECT_EQ(theming->PublishedGrid().width, 17u);
        // Only x shrinks, so a width still at 17 afterwards would mean the grid kept the earlier
        // box.
        world->GetParkBounds()->SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(32.0f, 10.0f, 64.0f));
        for (int frame = 0; frame < 6; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f));
        EXPECT_EQ(theming->PublishedGrid().width, 9u);
    });
}

namespace
{
// A phase source set by hand: running a frame does not move it, so each check below sees exactly
// the phase it chose.
struct DayClock final : Game::Park::ParkDayPhaseSource
{
    float CurrentDayPhase() const override { return phase; }
    float phase = 0.0f;
};
// Plays both roles that SetRenderSide takes, which is why the same object is passed twice. Ids are
// offset by 500, so lamps 1 to 50 use keys 501 to 550.
struct LampLights final : Game::Park::LightSwitch, Game::Park::RenderTransformTable
{
    // Keeps the last state per id, so switching a lamp on twice still counts it once.
    void SetLightEnabled(int32_t renderTransform, bool enabled) override { on[renderTransform] = enabled; }
    int32_t GetRenderTransformID(EntityID entity) override { return int32_t(entity) + 500; }
    std::map<int32_t, bool> on;
    // A lamp that was never switched has no entry and counts as unlit.
    int Lit() const
    {
        int n = 0;
        for (const auto& [id, lit] : on)
            n += lit ? 1 : 0;
        return n;
    }
};
} // namespace

// Three days of the park's clock through the world's frame task: every lamp is lit through the
// night, none through the day.
TEST(ParkWorldServices, LampsComeOnAtDuskAndGoOutAtDawnForThreeDays)
{
    RunAsMainTask(2, false, [] {
        GameWorldApp game;
        auto world = game.Make("Park");
        world->Activate();
        world->CompleteActivation();
        Game::Park::NightLightingComponentManager* lighting = world->Managers().nightLighting;
        ASSERT_NE(lighting, nullptr);
        DayClock clock;
        LampLights lights;
        lighting->SetRenderSide(&lights, &lights);
        lighting->SetParkTime(&clock);
        Entity::NativeAddBatch lamps;
        // All 50 requests point at this one byte, which is static and so outlives the batch.
        static const uint8_t spec = 0;
        for (EntityID e = 1; e <= 50; ++e)
            lamps.PushBack(Entity::AddComponentRequest<const void*>{e, &spec});
        ASSERT_TRUE(lighting->AddComponentsToEntities(lamps, nullptr));
        for (int day = 0; day < 3; ++day)
        {
            clock.phase = 0.0f;  // 06:00, still dark
            ASSERT_TRUE(RunGameWorldFrame(*world));
            EXPECT_EQ(lights.Lit(), 50) << "day " << day;
            clock.phase = 0.5f;  // 09:00
            ASSERT_TRUE(RunGameWorldFrame(*world));
            EXPECT_EQ(lights.Lit(), 0) << "day " << day;
            // Partway through dusk only the light level is checked, since the number of lamps lit
            // by then is left open.
            clock.phase = 0.9125f;  // dusk: some lamps
            ASSERT_TRUE(RunGameWorldFrame(*world));
            EXPECT_EQ(lighting->LightLevel(), 127);
            // The pass ends with every lamp lit and the next one starts at phase 0, so the wrap
            // from night to early morning must leave them on.
            clock.phase = 1.5f;  // midnight
            ASSERT_TRUE(RunGameWorldFrame(*world));
            EXPECT_EQ(lights.Lit(), 50) << "day " << day;
        }
    });
}
