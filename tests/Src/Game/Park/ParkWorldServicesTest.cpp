// The park services inside a game world: the bounds service's frame task, its command-line
// switch, and the open-for-guests state as a world-save client.
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Park/ParkThemingComponentManager.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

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
            ASSERT_TRUE(RunGameWorldFrame(*world));
            EXPECT_EQ(bounds->BoundaryEntityCount(), disabled ? 0u : 6u);
        }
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
        world->GetParkBounds()->SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(64.0f, 10.0f, 64.0f));
        for (int frame = 0; frame < 6; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f));
        EXPECT_EQ(theming->PublishedGrid().width, 17u);
        world->GetParkBounds()->SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(32.0f, 10.0f, 64.0f));
        for (int frame = 0; frame < 6; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f));
        EXPECT_EQ(theming->PublishedGrid().width, 9u);
    });
}
