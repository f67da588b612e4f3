// The park world scripts on a park world. The self-check scenario's: on activation it sets and
// reads back the park bounds, opens the park, reads the cash, clock, calendar and rating as the park
// holds them, and asks for a world save that it finds done when deactivated. The shipped content's
// sets the park up (bounds, opening) and asks for no save.
#include "Src/Game/Park/MoneyComponentManager.h"
#include "Src/Game/Park/ParkBoundsService.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fFileSystem.h"
#include "kestro/src/core/files/fWin32FileDevice.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

// Both tests start with cash of 20000 and a closed park, load a Lua file that returns the park
// world object, activate it, and then check the C++ services for what the script did. The object
// stays in the Lua global parkWorld between Run calls, so a later chunk can deactivate it. The
// first test mounts a temporary save directory around the whole run, because its script asks for a
// world save; the second mounts nothing and expects no request to be pending.
TEST_F(ParkScriptWorld, TheScenariosParkScriptSetsTheBoundsOpensTheParkReadsItsStateAndSavesTheWorld)
{
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kestro_parkscript_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    fFileIO::Initialise(nullptr);
    // The device maps UserSaveGames to the temporary directory, which is why the save file is
    // later looked for under root. If the mount fails, the device is deleted here; once mounted,
    // it is left to the file system.
    auto* device = new fWin32FileDevice(fStringA("\\UserSaveGames"), fStringA(root.c_str()), 0);
    const bool mounted = fFileSystem::Get()->Mount(device);
    if (!mounted)
        delete device;
    // EXPECT and not ASSERT: an early return here would skip the shutdown and the removal of the
    // directory below.
    EXPECT_TRUE(mounted);

    // A failing ASSERT inside the lambda returns from the lambda alone, so the cleanup after it
    // still runs.
    WithPark([&](GameWorld& world) {
        Game::Park::MoneySpec spec;
        spec.InitialCash = 20000;
        ASSERT_TRUE(AddOne(*world.Managers().money, 1, &spec));
        world.GetParkOpenForGuests()->SetOpen(false);
        const std::string script =
            std::string(KESTRO_TESTS_DIR) + "/../content/scenarios/selfcheck/scripts/SelfCheckParkWorld.lua";
        ASSERT_EQ(Run(("parkWorld = dofile('" + script + "')\nparkWorld:Activate()").c_str()), "");

        ParkBoundsService::Box box;
        ASSERT_TRUE(world.GetParkBounds()->GetBox(box));
        EXPECT_FLOAT_EQ(box.halfSize.X(), 200.0f);
        EXPECT_TRUE(world.GetParkOpenForGuests()->IsOpen());
        const std::string read = "local r = parkWorld.read\n"
                                 "assert(r.cash == 20000 and r.rating == " +
                                 std::to_string(world.Managers().parkRating->GetParkRating()) + ")\n";
        EXPECT_EQ(Run(read.c_str()), "");

        // Activation only queues the save. DoPendingSaveRequests has to run before Deactivate,
        // since the assertion after Deactivate expects a finished result.
        EXPECT_TRUE(world.GetSaveRequests()->IsSavePending());
        world.GetSaveRequests()->DoPendingSaveRequests();
        EXPECT_EQ(Run("parkWorld:Deactivate()\n"
                      "assert(parkWorld.saveDone and parkWorld.saveSucceeded, tostring(parkWorld.saveError))\n"
                      "parkWorld = nil"),
                  "");
        EXPECT_TRUE(std::filesystem::exists(root + "/ParkWorld.sav"));
    });

    if (mounted)
        fFileSystem::Get()->Unmount(fStringA("\\UserSaveGames"));
    fFileIO::Shutdown();
    std::filesystem::remove_all(root);
}

TEST_F(ParkScriptWorld, TheShippedParkScriptSetsTheParkUpAndWritesNoSave)
{
    WithPark([&](GameWorld& world) {
        Game::Park::MoneySpec spec;
        spec.InitialCash = 20000;
        ASSERT_TRUE(AddOne(*world.Managers().money, 1, &spec));
        // Closed beforehand, so that the later IsOpen check can pass only if the script opened the
        // park.
        world.GetParkOpenForGuests()->SetOpen(false);
        const std::string script = std::string(KESTRO_TESTS_DIR) + "/../content/startup/scripts/ParkWorld.lua";
        ASSERT_EQ(Run(("parkWorld = dofile('" + script + "')\nparkWorld:Activate()").c_str()), "");
        ParkBoundsService::Box box;
        ASSERT_TRUE(world.GetParkBounds()->GetBox(box));
        EXPECT_FLOAT_EQ(box.halfSize.X(), 200.0f);
        EXPECT_FLOAT_EQ(box.position.Y(), 10.0f);
        EXPECT_TRUE(world.GetParkOpenForGuests()->IsOpen());
        EXPECT_FALSE(world.GetSaveRequests()->IsSavePending()) << "a plain run writes no save";
        EXPECT_EQ(Run("parkWorld:Deactivate()\nparkWorld:Unload()\nparkWorld = nil"), "");
    });
}
