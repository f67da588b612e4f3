// A park from the game's content, as the build packs it: the money, clock, lamps, themed and rated
// scenery built from the content's prefabs run for three simulated days. Money saturates, is
// refused and an undone charge is refunded; the clock keeps its opening hours and rolls months and
// the season; lamps come on at dusk and go out at dawn; the theme grid and the rating follow
// additions within 5 s; saved and loaded into a park that its description gave a new park's money
// and clock, money, time of day and the open state come back equal.
#include "Src/Game/Application/GameResourceTypes.h"
#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/FastRandomState.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Facilities/ShopInteractionComponentManager.h"
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Guests/GuestQueueingComponentManager.h"
#include "Src/Game/Guests/GuestSerialisation.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Guests/GuestInventoryComponentManager.h"
#include "Src/Game/Guests/MultipartHelperScript.h"
#include "Src/Game/Guests/GuestThoughts.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "Src/Game/Park/ParkLampLights.h"
#include "Src/Game/Park/ModifyCashOperation.h"
#include "Src/Game/Park/ParkBoundsService.h"
#include "Src/Game/Park/MoneyComponentManager.h"
#include "Src/Game/Park/NightLightingComponentManager.h"
#include "Src/Game/Park/ParkOpenForGuestsState.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "Src/Game/Park/ParkThemingComponentManager.h"
#include "Src/Game/Park/ParkTimeComponentManager.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Paths/PathJunctionJoinLists.h"
#include "Src/Game/Paths/PathPartBuilder.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "tests/Src/Game/Paths/PathRealNetwork.h"
#include "tests/Src/Game/Paths/PathTestJoinSource.h"
#include "tests/Src/Game/Paths/PathTestPart.h"
#include "Src/Game/Paths/PathsSaveFormat.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Scenery/AutoMergeWallComponentManager.h"
#include "Src/Game/Track/RailComponentManager.h"
#include "Src/Game/Script/PathPartPicking.h"
#include "Src/Game/Script/PathScriptBinding.h"
#include "Src/Game/Script/PathsAPI.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/World/VoxelTerrainFills.h"
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackHolderImpl.h"
#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "core/resource/archive/ArchiveTestSupport.h"
#include "data/database/DatabaseConnection.h"
#include "data/database/DatabaseLayer.h"
#include "data/database/NamedDatabase.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/database/PreparedStatement.h"
#include "tests/support/TestShell.h"
#include "core/tasks/TaskTestSupport.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/spec/SpecResourceTypes.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/support/CapturedLogLines.h"
#include "tests/Src/Game/Application/ContentDamage.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/LuaComponentManager.h"
#include "kestro/src/core/worlds/PhysicsShapeComponentManager.h"
#include "render/particles/ParticleResourceType.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaRef.h"
#include "script/vm/Lua.h"
#include "script/vm/LuaAux.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptContext.h"
#include "simulation/physics/fCollisionShape.h"
#include "simulation/physics/ModelPhysicsResource.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "undo/UndoChangeList.h"
#include "undo/UndoManager.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <map>
#include <string>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#ifdef KESTRO_GAME_CONTENT

using namespace Game::Park;

namespace
{
constexpr float kStep = 0.5f;
constexpr float kDay = 600.0f;  // the ParkTime prefab's day; its closed hours take 100 s
constexpr int64_t kContentCashMax = INT64_MAX;

// The script host the content's prefab modules run in, started inside the archive fixture.
struct ScriptHost final : LuaManagerTest
{
    void TestBody() override {}
    void Start()
    {
        SetUp();
        // The file layer waits on the real clock.
        fPlatformSetClockSource(previousClock);
    }
    void Stop() { TearDown(); }
    using LuaManagerTest::L;
    using LuaManagerTest::Run;
};

class ParkFromContent : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        SpecResourceTypes::Register();
        GameResourceTypes::Register();
        // The models' physics ("ModelPhysics"), whose meshes give the track's parts their shapes.
        ModelPhysicsResourceType::Register();
        // The park's particle effects, which its pieces' Particle components find by name.
        ParticleResourceType::Acquire();
        script.Start();
        // The main start-up archive (the rating settings) and the park's specifications and prefabs.
        const std::filesystem::path folder = std::filesystem::path(KESTRO_GAME_CONTENT) / "win64/ovldata/gamemain";
        for (const auto& file : std::filesystem::directory_iterator(folder))
            if (file.is_regular_file())
                std::filesystem::copy_file(file.path(), Native(file.path().filename().string()),
                                           std::filesystem::copy_options::overwrite_existing);
        // The start-up archive is in the context before the park loads, as in the program: the
        // park's particle effects take their sprite sheet from it as they load.
        main = Load("main", context);
        ASSERT_NE(main, nullptr);
        context->SetSlot(1, main);
        park = Load("park", context);
        ASSERT_NE(park, nullptr);
        // The prefabs' modules are found by the world itself: its prefab manager lends the main
        // state its content while it builds entities.
        context->SetSlot(0, park);
    }
    void TearDown() override
    {
        context->SetSlot(0, nullptr);
        context->SetSlot(1, nullptr);
        for (ResourceArchiveHandle* h : {park, main})
            if (h)
                Unload(h);
        Release(context);
        script.Stop();
        ParticleResourceType::Release();
        ModelPhysicsResourceType::Unregister();
        GameResourceTypes::Unregister();
        SpecResourceTypes::Unregister();
        ArchiveTest::TearDown();
    }

    // A park world resolving through the content, active; with the script state its
    // script-implemented managers run.
    // The main script's state with the start-up content as its modules' source, as the application
    // sets it; the previous source comes back when the scope ends (after a world made in it).
    struct ContentScripts
    {
        explicit ContentScripts(ResourceProvider* content)
            : state(Kestro::LuaManager::MainStateHolder()), previous(state ? state->SymbolSource() : nullptr)
        {
            if (state)
                state->SetSymbolSource(content);
        }
        ~ContentScripts()
        {
            if (state)
                state->SetSymbolSource(previous);
        }
        LuaStateHolder* state;
        ResourceProvider* previous;
    };

    std::unique_ptr<GameWorld> MakePark(LuaStateHolder* scriptState = nullptr)
    {
        WorldCreateParams params = app.app.Params("Park");
        params.parentResourceContext = context;
        params.resources = context;
        GameWorldOptions options = app.Options();
        options.scriptState = scriptState;
        auto world = std::make_unique<GameWorld>(params, options);
        world->CreateServices();
        world->CreateOverlayStack(0);
        world->SetUp(nullptr);
        world->SetUpRender(nullptr);
        world->FinishLoad();
        world->Activate();
        world->CompleteActivation();
        return world;
    }

    static EntityID Create(GameWorld& world, const char* prefab, const char* name)
    {
        Prefabs::EntityCreateParams p;
        p.prefabName = fStringA(prefab);
        p.entityName = fStringA(name);
        const EntityID id = world.GetPrefabManager()->QueueCreateEntity(p);
        p.Release();
        return id;
    }

    // The kiosk's goal entity: the doorway child "EntranceExit" the content's prefab made.
    static EntityID KioskGoal(GameWorld& world, EntityID kiosk) { return world.FindEntityByPath(kiosk, "EntranceExit"); }

    // A park whose crowd walks a path system of its own (no voxel terrain: the parts are not
    // grounded), with the content's kiosk doorway, whose goal is `kiosk`. Within a main task.
    struct CrowdPark
    {
        std::unique_ptr<GameWorld> world;
        Game::Crowd::CrowdSimulation* crowd = nullptr;
        Game::PathsLib::PathSystem* system = nullptr;
        EntityID paths = 0;
        EntityID kiosk = 0;
    };
    void MakeCrowdPark(CrowdPark& out)
    {
        out.world = MakePark();
        GameWorld& world = *out.world;
        const GameWorldManagers& m = world.Managers();
        out.crowd = world.GetCrowdSimulation();
        ASSERT_TRUE(out.crowd && m.pathSystem && m.crowdGoal);
        m.pathSystem->SetTerrainServices(nullptr);
        out.paths = Create(world, "PathSystem", "PathSystem");
        const EntityID doorway = Create(world, "KioskDoorway", "KioskDoorway");
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(world, 0.0f));
        out.kiosk = KioskGoal(world, doorway);
        ASSERT_NE(out.kiosk, 0u);
        out.system = m.pathSystem->GetPathSystem(out.paths);
        ASSERT_NE(out.system, nullptr);
        // Any entity stands for the voxel terrain.
        out.crowd->SetVoxelTerrain(out.paths);
        out.crowd->SetPathSystem(out.paths);
    }

    // Frames of step 0 until the token's requests are done (at most 20).
    static bool Settle(GameWorld& world, int64_t token)
    {
        for (int frame = 0; frame < 20; ++frame)
        {
            if (!RunGameWorldFrame(world, 0.0f))
                return false;
            if (world.GetEntityManager()->HaveRequestsCompleted(uint64_t(token)))
                return true;
        }
        return false;
    }

    GameWorldApp app;
    ScriptHost script;
    ResourceContext* context = new ResourceContext(2);
    ResourceArchiveHandle* main = nullptr;
    ResourceArchiveHandle* park = nullptr;
};

// The day's clock as the frames saw it.
struct DayLog
{
    int wraps = 0;
    float openSeconds = 0.0f;
    float closedSeconds = 0.0f;
    std::vector<std::pair<int, int>> months;  // (year, month) at each change
    // Lamps: nights on which every lamp came on, mornings on which the last went out, and the
    // day phases outside dusk (lamps coming on) or dawn (lamps going out) at which they switched.
    int allLit = 0;
    int allDark = 0;
    std::vector<float> switchedOutsideTwilight;
};

// The theme grid's cell at the park's centre.
struct ThemeCell
{
    uint16_t total = 0;
    uint8_t topWeight = 0;
    uint16_t topTheme = 0;
    uint8_t secondWeight = 0;
    uint16_t secondTheme = 0;
};
ThemeCell CentreCell(const ParkThemingComponentManager& theming)
{
    const ParkThemeGrid& grid = theming.PublishedGrid();
    if (grid.width != 17 || grid.height != 17)
        return {};
    const uint64_t c = grid.Cell(8, 8);
    return {grid.totalWeight[c], grid.topWeight[c], grid.topTheme[c], grid.secondWeight[c], grid.secondTheme[c]};
}
} // namespace

TEST_F(ParkFromContent, AParkRunsThreeDaysAndItsMoneyAndTimeOfDayComeBackFromASave)
{
    RunAsMainTask(2, false, [this] {
        auto world = MakePark();
        const GameWorldManagers& m = world->Managers();
        ASSERT_TRUE(m.money && m.parkTime && m.parkRating && m.nightLighting && m.parkTheming);
        const ParkLampLights* lights = world->GetLampLights();
        ASSERT_NE(lights, nullptr);
        // The "Default" rating settings come with the main start-up content.
        const ParkRatingSettings* settings = m.parkRating->Settings();
        ASSERT_NE(settings, nullptr);
        EXPECT_FLOAT_EQ(settings->RatingScale, 8.0f);
        EXPECT_EQ(settings->RatingLimit, 1000u);
        EXPECT_EQ(m.parkRating->GetGuestArrivalFactor(), 0.0f) << "no rated scenery yet";

        Create(*world, "PlayerMoney", "Money");
        Create(*world, "ParkTime", "ParkTime");
        for (const char* name : {"Fountain", "Statue", "Bench"})
            Create(*world, "RatedScenery", name);
        for (const char* name : {"LampA", "LampB", "LampC"})
            Create(*world, "ParkLamp", name);
        // A 128 m square park: a 17 x 17 grid of 8 m cells, the scenery at its centre.
        world->GetParkBounds()->SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(64.0f, 10.0f, 64.0f));
        Create(*world, "ThemedScenery", "Galleon");
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        EXPECT_EQ(m.nightLighting->Count(), 3u);
        EXPECT_EQ(lights->LitCount(), 0u) << "09:00";
        EXPECT_EQ(m.parkTheming->Count(), 1u);

        // The prefabs' values.
        ASSERT_NE(m.money->Spec(), nullptr);
        EXPECT_EQ(m.money->GetCash(), 20000);
        ASSERT_NE(m.parkTime->Spec(), nullptr);
        EXPECT_EQ(m.parkTime->Spec()->DayDuration, kDay);
        EXPECT_EQ(m.parkTime->GetTimeOfDay().hour, 9);
        EXPECT_TRUE(m.parkTime->IsInOpeningHours());
        EXPECT_EQ(m.parkRating->GetParkRating(), 75u);
        EXPECT_EQ(m.parkRating->GetGuestArrivalFactor(), 1.0f);

        // Money saturates at the top, a charge below zero is refused, and an undone charge refunds.
        EXPECT_TRUE(m.money->ModifyCash(kContentCashMax, false));
        EXPECT_EQ(m.money->GetCash(), kContentCashMax);
        EXPECT_TRUE(m.money->ModifyCash(-kContentCashMax + 1000, false));
        EXPECT_EQ(m.money->GetCash(), 1000);
        EXPECT_FALSE(m.money->ModifyCash(-1001, false));
        EXPECT_EQ(m.money->GetCash(), 1000);
        UndoManager* undo = world->GetUndoManager();
        ASSERT_NE(undo, nullptr);
        Kestro::Undo::UndoTagRef before(undo->GetCommitedTag());
        auto charge = fRefHandle<ModifyCashOperation>(new ModifyCashOperation(m.money, -400));
        auto list = Kestro::Undo::UndoChangeList::Create(undo, false);
        list->AddOperation(charge.Get());
        undo->PreviewChangeList(list.Get());
        EXPECT_EQ(undo->CanCommitPreview(), Kestro::Undo::CommitCheck::Yes);
        undo->CommitPreview();
        ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        EXPECT_EQ(m.money->GetCash(), 600);
        charge->SetAmount(-601);
        EXPECT_EQ(charge->CanCommitPreview(), Kestro::Undo::CommitCheck::No);
        charge->SetAmount(-400);
        undo->RestoreState(before.Get());
        for (int frame = 0; frame < 5 && undo->IsBusy(); ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        EXPECT_EQ(m.money->GetCash(), 1000);

        // A fourth piece of scenery lifts the rating at the next frame.
        Create(*world, "RatedScenery", "Arch");
        ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        EXPECT_EQ(m.parkRating->GetParkRating(), 100u);
        EXPECT_EQ(m.parkRating->GetGuestArrivalFactor(), 1.0f);

        // Three days from 09:00, with guests spending meanwhile. A second galleon arrives after a
        // minute: the grid shows each addition within 5 s of scaled time. The stand-ins' recorded
        // calls are not kept meanwhile: three days of frames would hold millions of them.
        if (GameCallLog* calls = world->CallLog())
            calls->SetKeep(false);
        DayLog log;
        ParkMonthRecord month = m.parkTime->GetYearMonthDate();
        float previous = m.parkTime->GetTimeOfDay().propThroughDay;
        const int frames = int(3.0f * kDay / kStep);
        constexpr int kSecondGalleon = 120;
        float firstThemed = -1.0f, secondThemed = -1.0f;
        uint32_t lit = lights->LitCount();
        for (int frame = 0; frame < frames; ++frame)
        {
            const bool open = m.parkTime->IsInOpeningHours();
            if (frame == kSecondGalleon)
                Create(*world, "ThemedScenery", "SecondGalleon");
            ASSERT_TRUE(RunGameWorldFrame(*world, kStep)) << frame;
            m.money->ModifyCash(frame % 2 ? 3 : -2, false);
            const ThemeCell cell = CentreCell(*m.parkTheming);
            if (firstThemed < 0.0f && cell.topWeight == 200)
                firstThemed = float(frame + 1) * kStep;
            if (secondThemed < 0.0f && cell.topWeight == 255)
                secondThemed = float(frame + 1 - kSecondGalleon) * kStep;
            const uint32_t nowLit = lights->LitCount();
            const float phase = m.parkTime->GetTimeOfDay().dayPhase;
            // Lamps come on while the phase passes 0.9 to 0.925 and go out from 0.075 to 0.1 (the
            // lamps' task may see the clock of the frame before: one frame of slack).
            if ((nowLit > lit && !(phase > 0.9f && phase < 0.935f)) || (nowLit < lit && !(phase > 0.07f && phase < 0.11f)))
                log.switchedOutsideTwilight.push_back(phase);
            if (nowLit == 3 && lit != 3)
                ++log.allLit;
            if (nowLit == 0 && lit != 0)
                ++log.allDark;
            lit = nowLit;
            const float now = m.parkTime->GetTimeOfDay().propThroughDay;
            if (now < previous)
                ++log.wraps;
            (open ? log.openSeconds : log.closedSeconds) += kStep;
            previous = now;
            const ParkMonthRecord next = m.parkTime->GetYearMonthDate();
            if (next.month != month.month || next.year != month.year)
                log.months.emplace_back(next.year, next.month);
            month = next;
        }
        EXPECT_EQ(log.wraps, 3);
        EXPECT_NEAR(m.parkTime->GetTimeOfDay().propThroughDay, 0.375f, 1e-3f);
        // Each day: 500 s in the opening hours, 100 s closed (within a frame at each boundary).
        EXPECT_NEAR(log.openSeconds, 1500.0f, 3.0f * 2.0f * kStep);
        EXPECT_NEAR(log.closedSeconds, 300.0f, 3.0f * 2.0f * kStep);
        // Months of 120 s, March to October once the first year is over: fifteen of them, the last
        // one due on the very last frame, where the summed steps may fall a rounding short of it.
        const std::vector<std::pair<int, int>> months{{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9},
                                                      {1, 10}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}};
        ASSERT_GE(log.months.size(), 14u);
        ASSERT_LE(log.months.size(), 15u);
        EXPECT_TRUE(std::equal(log.months.begin(), log.months.end(), months.begin()));
        EXPECT_EQ(m.money->GetCash(), 1000 + int64_t(frames / 2));
        // Three dusks and three dawns, the last at the end of the third night.
        EXPECT_EQ(log.allLit, 3);
        EXPECT_EQ(log.allDark, 3);
        EXPECT_TRUE(log.switchedOutsideTwilight.empty()) << log.switchedOutsideTwilight.front();
        // The galleons: "Pirate" 200 with "Jungle" 50, then two of each in the centre cell.
        EXPECT_GT(firstThemed, 0.0f);
        EXPECT_LE(firstThemed, ParkThemingComponentManager::kRebuildPeriod + kStep);
        EXPECT_GT(secondThemed, 0.0f);
        EXPECT_LE(secondThemed, ParkThemingComponentManager::kRebuildPeriod + kStep);
        const ThemeCell centre = CentreCell(*m.parkTheming);
        EXPECT_EQ(centre.topTheme, m.parkTheming->FindTheme("Pirate"));
        EXPECT_EQ(centre.secondTheme, m.parkTheming->FindTheme("Jungle"));
        EXPECT_EQ(centre.topWeight, 255);
        EXPECT_EQ(centre.secondWeight, 100);
        EXPECT_EQ(centre.total, 355);

        // Saved in the evening with a cash only 64 bits hold, loaded into a fresh park.
        for (int frame = 0; frame < 700; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, kStep));
        ASSERT_TRUE(m.money->ModifyCash(int64_t(1) << 40, false));
        ASSERT_TRUE(m.money->ModifyCash(-123457, false));
        world->GetParkOpenForGuests()->SetOpen(false);
        const int64_t cash = m.money->GetCash();
        const ParkDayRecord time = m.parkTime->GetTimeOfDay();
        const ParkMonthRecord date = m.parkTime->GetYearMonthDate();
        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        world->GetSerialisation()->WriteWorld(writer);

        // The park it loads into has a new park's money and clock, as its description makes them:
        // the save's take their place instead of being refused as second ones.
        auto loaded = MakePark();
        const GameWorldManagers& l = loaded->Managers();
        const EntityID newMoney = Create(*loaded, "PlayerMoney", "Money");
        const EntityID newClock = Create(*loaded, "ParkTime", "ParkTime");
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*loaded, 0.0f));
        ASSERT_EQ(l.money->GetCash(), 20000);
        ASSERT_TRUE(loaded->GetParkOpenForGuests()->IsOpen());
        Serialisation::BinaryReader reader(stream.GetData(), stream.GetSize());
        ASSERT_TRUE(loaded->GetSerialisation()->ReadWorld(reader, true));
        int64_t moneyToken = -1, timeToken = -1;
        ASSERT_TRUE(l.money->TakePendingLoadToken(moneyToken));
        ASSERT_TRUE(l.parkTime->TakePendingLoadToken(timeToken));
        ASSERT_TRUE(Settle(*loaded, moneyToken));
        ASSERT_TRUE(Settle(*loaded, timeToken));
        EXPECT_EQ(l.money->GetCash(), cash);
        EXPECT_FALSE(l.money->HasUnlimitedCash());
        const ParkDayRecord back = l.parkTime->GetTimeOfDay();
        EXPECT_EQ(back.propThroughDay, time.propThroughDay);
        EXPECT_EQ(back.hour, time.hour);
        EXPECT_EQ(back.minute, time.minute);
        EXPECT_EQ(back.dayPhase, time.dayPhase);
        EXPECT_EQ(l.parkTime->GetYearMonthDate().propThroughMonth, date.propThroughMonth);
        EXPECT_EQ(l.parkTime->Spec()->OpeningPropThroughDay, 0.375f);
        EXPECT_EQ(l.parkTime->Spec()->ClosingPropThroughDay, 0.875f);
        EXPECT_EQ(l.parkTime->Spec()->DayDuration, kDay);
        EXPECT_FALSE(loaded->GetParkOpenForGuests()->IsOpen());
        EXPECT_FALSE(loaded->GetEntityManager()->EntityExists(newMoney));
        EXPECT_FALSE(loaded->GetEntityManager()->EntityExists(newClock));
        // The clock runs on from the saved time of day.
        ASSERT_TRUE(RunGameWorldFrame(*loaded, kStep));
        EXPECT_GT(l.parkTime->GetTimeOfDay().propThroughDay, time.propThroughDay);
    });
}

// The content's path system and join owner: the managers make the network and take the owner's
// join shape; a committed part's spatial entry is made from the content's "PathPart" prefab; the
// primary network is saved and a park loads it back (the part kinds' readers are the test kind's
// until path editing brings the real ones).
TEST_F(ParkFromContent, ThePathNetworkIsMadeFromTheContentSavedAndLoadedBack)
{
    RunAsMainTask(2, false, [this] {
        using namespace Game::PathsLib;
        auto world = MakePark();
        const GameWorldManagers& m = world->Managers();
        ASSERT_TRUE(m.pathSystem && m.pathJoinPart);
        // No terrain is bound to the system: without the world's ground services its grounded test
        // part skips the footprint test, which it could not pass.
        m.pathSystem->SetTerrainServices(nullptr);
        const EntityID paths = Create(*world, "PathSystem", "PathSystem");
        const EntityID owner = Create(*world, "PathJoinOwner", "Kiosk");
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        PathSystem* system = m.pathSystem->GetPathSystem(paths);
        ASSERT_NE(system, nullptr);
        const fArray<ShapeRecord>* shapes = m.pathJoinPart->JoinShapes(owner);
        ASSERT_NE(shapes, nullptr);
        ASSERT_EQ(shapes->Count(), 1u);
        EXPECT_EQ((*shapes)[0].endPositions.Count(), 2u);
        EXPECT_EQ((*shapes)[0].endWidths[1].X(), 4.0f);
        EXPECT_EQ((*shapes)[0].joinKind, PathJoinPartType_FacilityJoin);
        EXPECT_STREQ((*shapes)[0].typeName.CStr(), "Standard");
        EXPECT_EQ(m.pathJoinPart->GetJunctionJoinEntityUpHierarchy(owner), owner);

        PathsTest::TestPartDesc d = PathsTest::RectanglePart(40.0f, 40.0f, 1.0f, 1.0f);
        d.type = PathType();
        PathChangeListRef list = m.pathSystem->CreateChangeList(paths);
        list->AddPathPart(PathsTest::TestPathPart::Make(d), true);
        ASSERT_TRUE(list->CanCommit());
        list->Do(Kestro::Undo::CompletionView());
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        const EntityID entry = system->EntryOf(list->AddedParts().Parts()[0].Get());
        ASSERT_NE(entry, 0u);
        EXPECT_TRUE(world->GetEntityManager()->EntityExists(entry));
        EXPECT_EQ(m.pathSystem->FindPartForEntity(entry), list->AddedParts().Parts()[0]);
        // The part's first hull is the database entry of the entry's child "SpatialDatabase", built
        // from the vertices the request gave under that child's name; a hit on it finds the part.
        auto* spatial = dynamic_cast<SpatialDatabase*>(world->GetComponentManagers()->FindManager(fStringA("SpatialDatabase")));
        ASSERT_NE(spatial, nullptr);
        EXPECT_EQ(spatial->FindShape(entry), nullptr);
        fLiteArray<EntityID> children;
        world->GetTransformManager()->CollectDescendantEntities(entry, children);
        ASSERT_EQ(children.Count(), 1u);
        const fCollisionShape* hull = spatial->FindShape(children[0]);
        ASSERT_NE(hull, nullptr);
        EXPECT_NEAR(hull->WorldBounds().min.X(), 39.0f, 0.01f);
        EXPECT_NEAR(hull->WorldBounds().max.X(), 41.0f, 0.01f);
        EXPECT_EQ(m.pathSystem->FindPartForEntity(children[0]), list->AddedParts().Parts()[0]);

        m.pathSystem->SetPrimaryPathSystemEntityID(paths);
        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        world->GetSerialisation()->WriteWorld(writer);

        auto loaded = MakePark();
        PathSystemComponentManager& l = *loaded->Managers().pathSystem;
        l.SetPartReaders(PathsTest::TestPartReaders());
        Serialisation::BinaryReader reader(stream.GetData(), stream.GetSize());
        ASSERT_TRUE(loaded->GetSerialisation()->ReadWorld(reader, true));
        ASSERT_EQ(l.PendingLoadCount(), 1u);
        const int64_t token = l.SaveClient().TakePendingLoadToken();
        ASSERT_NE(token, -1);
        ASSERT_TRUE(Settle(*loaded, token));
        l.CompleteWorldSerialisationLoad(0, -1);
        const PathSystem* back = l.GetPathSystem(l.SaveClient().LastReadEntity());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->CommittedCount(), 1u);
        EXPECT_EQ(back->Revision(), 1u);
        EXPECT_EQ(back->CommittedParts()[0]->Centre()->X(), 40.0f);
    });
}

// The content's join owner's join part goes through the park's own message queue: its commit
// posts 'pjcc', which the join part manager takes in the world's frame and records under the
// owner; its removal does the same the other way. On one worker and on eight.
TEST_F(ParkFromContent, AJoinOwnersCommittedJoinPartReachesItsManagerThroughTheMessageQueue)
{
    for (uint32_t workers : {1u, 8u})
    {
        SCOPED_TRACE(workers);
        RunAsMainTask(workers, false, [this] {
            using namespace Game::PathsLib;
            auto world = MakePark();
            const GameWorldManagers& m = world->Managers();
            ASSERT_TRUE(m.pathSystem && m.pathJoinPart);
            m.pathSystem->SetTerrainServices(nullptr);
            const EntityID paths = Create(*world, "PathSystem", "PathSystem");
            const EntityID owner = Create(*world, "PathJoinOwner", "Kiosk");
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
            m.pathSystem->SetPrimaryPathSystemEntityID(paths);
            PathSystem* system = m.pathSystem->GetPathSystem(paths);
            ASSERT_NE(system, nullptr);
            fTransformQ identity;
            identity.orientation = fQuaternion::Identity();
            identity.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
            // The owner registers itself as the source of its shapes, as a placed facility does.
            m.pathJoinPart->SetJoinPart(PathJoinPartSourceRef(new PathsTest::TestJoinSource(owner, owner)), owner);
            const PathChangeListRef laid = GetJunctionJoinChangeListForEntity(*m.pathJoinPart, owner, owner, identity);
            ASSERT_TRUE(laid);
            PathPartRef join;
            for (const PathPartRef& p : laid->AddedParts().Parts())
                if (p->PartType() == PathPartType_JoinPart)
                    join = p;
            ASSERT_TRUE(join);
            laid->Do(Kestro::Undo::CompletionView());
            EXPECT_TRUE(system->IsCommitted(join.Get()));
            // Posted, not yet taken: the manager learns of the part in the world's frame.
            EXPECT_TRUE(m.pathJoinPart->GetJoinPartsFromGroupID(owner).empty());
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
            ASSERT_EQ(m.pathJoinPart->GetJoinPartsFromGroupID(owner).size(), 1u);
            EXPECT_EQ(m.pathJoinPart->GetJoinPartsFromGroupID(owner)[0].Get(), join.Get());

            const PathChangeListRef removed = GetRemoveJunctionJoinChangeListForGroupID(*m.pathJoinPart, owner);
            ASSERT_TRUE(removed);
            EXPECT_TRUE(removed->RemovedParts().Contains(join.Get()));
            removed->Do(Kestro::Undo::CompletionView());
            EXPECT_FALSE(system->IsCommitted(join.Get()));
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
            EXPECT_TRUE(m.pathJoinPart->GetJoinPartsFromGroupID(owner).empty());
        });
    }
}

// A network of the real kinds (a filled plaza, segments with a parent, tiles, a join part) goes
// through the world save and back; the loaded network's "Paths" stream is the same bytes, and the
// plaza's outlines use the content's kerb extrusion. The join part's commit posts its 'pjcc' on
// the world's own message queue.
TEST_F(ParkFromContent, RealPathPartsSaveAndLoadBackToTheSameStream)
{
    RunAsMainTask(2, false, [this] {
        using namespace Game::PathsLib;
        auto pathsStream = [](const PathSystem& s) {
            fMemoryStream stream;
            Serialisation::BinaryWriter writer(&stream);
            WritePathsSave(writer, &s, 0);
            const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
            return std::vector<uint8_t>(data, data + stream.GetSize());
        };
        auto world = MakePark();
        const GameWorldManagers& m = world->Managers();
        const EntityID paths = Create(*world, "PathSystem", "PathSystem");
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        PathSystem* system = m.pathSystem->GetPathSystem(paths);
        ASSERT_NE(system, nullptr);
        float kerb = 0.0f;
        ASSERT_TRUE(system->Builder().FindExtrusionWidth(SymbolHandle("Kerb_01"), kerb));
        EXPECT_FLOAT_EQ(kerb, 0.2f);
        PathsTest::BuildRealNetwork(*system, system->Builder(), true);
        ASSERT_EQ(system->CommittedCount(), 5u);
        for (const PathPartRef& p : system->CommittedParts())
            EXPECT_TRUE(p->IsValid(system->Builder())) << p->PartType();
        m.pathSystem->SetPrimaryPathSystemEntityID(paths);
        const std::vector<uint8_t> first = pathsStream(*system);
        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        world->GetSerialisation()->WriteWorld(writer);

        auto loaded = MakePark();
        PathSystemComponentManager& l = *loaded->Managers().pathSystem;
        Serialisation::BinaryReader reader(stream.GetData(), stream.GetSize());
        ASSERT_TRUE(loaded->GetSerialisation()->ReadWorld(reader, true));
        const int64_t token = l.SaveClient().TakePendingLoadToken();
        ASSERT_NE(token, -1);
        ASSERT_TRUE(Settle(*loaded, token));
        l.CompleteWorldSerialisationLoad(0, -1);
        const PathSystem* back = l.GetPathSystem(l.SaveClient().LastReadEntity());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->CommittedCount(), 5u);
        EXPECT_EQ(pathsStream(*back), first);
        // Loaded segments get their geometry when the load completes; the plaza, built as it is
        // read, has its outlines from the content's extrusions.
        for (const PathPartRef& p : back->CommittedParts())
        {
            EXPECT_TRUE(p->IsValid(back->Builder())) << p->PartType();
            if (p->PartType() == PathPartType_SplineSegment)
            {
                EXPECT_FALSE(p->GetElements()->IsEmpty());
            }
        }
    });
}

// The park bounds close a box in with six boxes built from the content's "ParkBoundaryBox": each
// takes its half size from the bounds as its physics box (whose size is the full extent), and a
// new box replaces the six.
TEST_F(ParkFromContent, TheParkBoundsBuildTheirSixBoxesFromTheContentsPrefab)
{
    RunAsMainTask(2, false, [this] {
        auto world = MakePark();
        ParkBoundsService* bounds = world->GetParkBounds();
        ASSERT_NE(bounds, nullptr);
        auto* boxes = static_cast<PhysicsShapeComponentManager*>(
            FindComponentManagerByName(*world->GetComponentManagers(), "PhysicsBoxShape"));
        ASSERT_NE(boxes, nullptr);
        using Size = std::tuple<float, float, float>;
        auto sizes = [&] {
            std::multiset<Size> out;
            for (EntityID id = 1; id < 256; ++id)
                if (const PhysicsShape* shape = boxes->FindShape(id))
                    out.insert(Size(shape->size[0], shape->size[1], shape->size[2]));
            return out;
        };

        bounds->SetBox(fVector3(0.0f, 10.0f, 0.0f), fVector3(100.0f, 50.0f, 100.0f));
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        EXPECT_EQ(bounds->BoundaryEntityCount(), 6u);
        EXPECT_EQ(boxes->Count(), 6u);
        // Four walls 400 thick running 400 past their corner, a roof and a floor overlapping them.
        const std::multiset<Size> walls{Size(600, 100, 400), Size(600, 100, 400), Size(600, 100, 400),
                                        Size(600, 100, 400), Size(1000, 400, 1000), Size(1000, 400, 1000)};
        EXPECT_EQ(sizes(), walls);

        bounds->SetBox(fVector3(0.0f, 0.0f, 0.0f), fVector3(50.0f, 20.0f, 25.0f));
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        EXPECT_EQ(boxes->Count(), 6u);
        const std::multiset<Size> smaller{Size(450, 40, 400), Size(450, 40, 400), Size(500, 40, 400),
                                          Size(500, 40, 400), Size(900, 400, 850), Size(900, 400, 850)};
        EXPECT_EQ(sizes(), smaller);
    });
}

// The content's script-implemented managers: every one of the fourteen is a running script
// instance, set up once, and the frame and activation tasks reach the ones they step.
TEST_F(ParkFromContent, TheScriptManagersRunFromTheContentsModules)
{
    RunAsMainTask(2, false, [this] {
        const ContentScripts scripts(context);
        LuaStateHolder* state = scripts.state;
        ASSERT_NE(state, nullptr);
        auto world = MakePark(state);
        constexpr int kFrames = 5;
        for (int frame = 0; frame < kFrames; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.1f));
        auto calls = [&](LuaComponentManager* manager, const char* name) {
            using namespace Kestro::Lua;
            lua_State* L = state->State();
            manager->Instance().Push(L);
            lua_getfield(L, -1, "calls");
            lua_getfield(L, -1, name);
            const lua_Integer n = lua_tointeger(L, -1);
            lua_pop(L, 3);
            return int(n);
        };
        struct Case
        {
            const char* component;
            const char* step;  // what the frame or activation tasks call, or null
        } cases[] = {{"GuestOnRide", "Advance"},
                     {"FlatRideController", "Advance"},
                     {"RideCabin", nullptr},
                     {"RideSeat", nullptr},
                     {"StandaloneScenerySerialisation", nullptr},
                     {"VendorAI", nullptr},
                     {"CameraAttachPoint", nullptr},
                     {"InputManager", "Advance"},
                     {"ModeHelperComponent", "Advance"},
                     {"MultipartVisuals", "ActivateComponents"},
                     {"SinglepartVisuals", "ActivateComponents"},
                     {"WorldBasedGUIProvider", nullptr},
                     {"InfoPanelComponent", "Advance"},
                     {"CameraModeManager", "Advance"}};
        for (const Case& c : cases)
        {
            auto* manager = static_cast<LuaComponentManager*>(world->FindComponentManager(c.component));
            ASSERT_NE(manager, nullptr) << c.component;
            ASSERT_TRUE(manager->IsValid()) << c.component;
            EXPECT_EQ(calls(manager, "Init"), 1) << c.component;
            EXPECT_EQ(calls(manager, "Advance"), c.step && std::string(c.step) == "Advance" ? kFrames : 0) << c.component;
            if (c.step && std::string(c.step) == "ActivateComponents")
            {
                EXPECT_GE(calls(manager, "ActivateComponents"), 1) << c.component;
            }
            else
            {
                EXPECT_EQ(calls(manager, "ActivateComponents"), 0) << c.component;
            }
        }
        world.reset();
    });
}


// A train's station jobs reach the content's scripts through their component tables: the seats'
// harnesses and the cabins' doors open at the stop and close before it leaves, and the riders of
// that train (not of another) hear it is back.
TEST_F(ParkFromContent, TheStationJobsReachTheContentsSeatCabinAndRiderScripts)
{
    RunAsMainTask(2, false, [this] {
        const ContentScripts scripts(context);
        LuaStateHolder* state = scripts.state;
        ASSERT_NE(state, nullptr);
        auto world = MakePark(state);
        ASSERT_TRUE(RunGameWorldFrame(*world, 0.1f));
        const GameWorldManagers& m = world->Managers();
        ASSERT_NE(m.trackedRide, nullptr);
        ASSERT_NE(m.rideCabin, nullptr);
        using namespace Kestro::Lua;
        lua_State* L = state->State();
        // Two seated riders, one on train 900 and one on train 901.
        m.guestOnRide->Instance().Push(L);
        ASSERT_EQ(luaL_loadstring(L, "local self = ... self.guests = {[70] = {phase = 'seated', train = 900}, "
                                     "[71] = {phase = 'seated', train = 901}}"),
                  LUA_OK);
        lua_pushvalue(L, -2);
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_OK);
        lua_pop(L, 1);
        auto read = [&](LuaComponentManager* script, const char* expression) {
            script->Instance().Push(L);
            const std::string code = std::string("local self = ... return tostring(") + expression + ")";
            EXPECT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
            lua_pushvalue(L, -2);
            EXPECT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
            const std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 2);
            return out;
        };
        m.trackedRide->RunOpenRestraintsJob(40, 900, false, kNoEntity);
        EXPECT_EQ(read(m.rideSeat, "self.harnessesOpen and self.harnessesOpen[900]"), "true");
        EXPECT_EQ(read(m.rideCabin, "self.doorsOpen and self.doorsOpen[900]"), "true");
        EXPECT_EQ(read(m.guestOnRide, "self.guests[70].arrived"), "true");
        EXPECT_EQ(read(m.guestOnRide, "self.guests[71].arrived"), "nil");
        m.trackedRide->RunCloseRestraintsJob(40, 900, false, kNoEntity);
        EXPECT_EQ(read(m.rideSeat, "self.harnessesOpen[900]"), "nil");
        EXPECT_EQ(read(m.rideCabin, "self.doorsOpen[900]"), "nil");
    });
}

// Boarding hands a guest its walk as a component list from script values, {SeatID, Layout}: the
// shipped specification turns it into the walker's native block, so the walker knows its place
// and where it stands (without one the manager would get no block and make no walker).
TEST_F(ParkFromContent, BoardingsComponentListGivesTheWalkerItsPlaceAndStandingSpot)
{
    RunAsMainTask(2, false, [this] {
        using namespace Kestro::Lua;
        LuaStateHolder* state = Kestro::LuaManager::MainStateHolder();
        ASSERT_NE(state, nullptr);
        auto world = MakePark(state);
        Game::Rides::GuestOnNavSplineComponentManager* walkers = world->Managers().guestOnNavSpline;
        ASSERT_NE(walkers, nullptr);
        const EntityID guest = Create(*world, "ParkCamera", "Walker");
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));

        constexpr EntityID kSeat = 4242;
        lua_State* L = state->State();
        const int base = lua_gettop(L);
        lua_createtable(L, 1, 0);
        lua_createtable(L, 0, 2);
        lua_createtable(L, 0, 2);
        lua_pushinteger(L, lua_Integer(kSeat));
        lua_setfield(L, -2, "SeatID");
        LuaRef layout;
        LuaRef::FromVector3(layout, L, 0.5f, 0.0f, -1.25f);
        layout.Push(L);
        lua_setfield(L, -2, "Layout");
        lua_setfield(L, -2, "tParams");
        lua_pushstring(L, "GuestOnNavSpline");
        lua_setfield(L, -2, "name");
        lua_rawseti(L, -2, 1);
        LuaRef list(LuaRef::FromStack(L, -1));
        lua_settop(L, base);
        fStringA error;
        ASSERT_TRUE(world->GetPrefabManager()->AddComponentsFromLuaTable(guest, list, -1, &error)) << error.CStr();
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));

        Game::Rides::GuestOnNavSplineComponentManager::Walker w;
        ASSERT_TRUE(walkers->Inspect(guest, w));
        EXPECT_EQ(w.place, kSeat);
        EXPECT_FLOAT_EQ(w.formationTarget[0], 0.5f);
        EXPECT_FLOAT_EQ(w.formationTarget[1], 0.0f);
        EXPECT_FLOAT_EQ(w.formationTarget[2], -1.25f);
        EXPECT_EQ(w.routeType, Game::Rides::RouteType_NoRoute);
        list = LuaRef();
        layout = LuaRef();
        world.reset();
    });
}


namespace
{
// A file the build wrote into the run folder, whole; empty when it cannot be read.
std::vector<uint8_t> ContentFileBytes(const char* name)
{
    const std::filesystem::path file = std::filesystem::path(KESTRO_GAME_CONTENT) / name;
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(file, error);
    std::vector<uint8_t> bytes(error ? 0 : size_t(size));
    FILE* in = bytes.empty() ? nullptr : std::fopen(file.string().c_str(), "rb");
    if (!in || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
        bytes.clear();
    if (in)
        std::fclose(in);
    return bytes;
}
} // namespace

// The pieces' save the build wrote loads into a park made from the content: the passes make the
// pieces' entities from their prefabs, the walls show their no-join variant, and a save of that
// park loads into another with the same pieces and references (the client's bytes are equal).
TEST_F(ParkFromContent, ThePlacedPiecesLoadFromTheirSaveAndSaveBackWithTheirReferences)
{
    RunAsMainTask(2, false, [this] {
        using namespace Game::PlacementLib;
        const std::vector<uint8_t> bytes = ContentFileBytes("ParkPieces.sav");
        ASSERT_FALSE(bytes.empty());
        auto world = MakePark();
        PlacementPartManager* parts = world->GetPlacementPartManager();
        ASSERT_NE(parts, nullptr);
        ASSERT_TRUE(world->GetSerialisation()->LoadWorldFromBytes(bytes.data(), bytes.size()));
        ASSERT_EQ(parts->PartCount(), 10u);
        for (int frame = 0; frame < 6; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        EXPECT_FALSE(parts->HasPartsRequiringUpdate());
        EXPECT_EQ(parts->EntityCount(), 9u);
        uint32_t walls = 0;
        for (int32_t id = 0; id < 10; ++id)
        {
            const EntityID e = parts->PlacementIDToEntityID(id);
            if (!e)
                continue;
            EXPECT_TRUE(world->GetEntityManager()->EntityExists(e));
            if (const auto* wall = world->Managers().autoMergeWall->Find(e))
            {
                ++walls;
                EXPECT_EQ(wall->variantIndex, 0);
                EXPECT_TRUE(world->GetEntityManager()->EntityExists(wall->variantEntity));
            }
        }
        EXPECT_EQ(walls, 4u);

        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        world->GetSerialisation()->WriteWorld(writer);
        auto loaded = MakePark();
        Serialisation::BinaryReader reader(stream.GetData(), stream.GetSize());
        ASSERT_TRUE(loaded->GetSerialisation()->ReadWorld(reader, true));
        auto clientBytes = [](const PlacementPartManager& m) {
            fMemoryStream s;
            Serialisation::BinaryWriter w(&s);
            m.SaveParts(w);
            const auto* p = static_cast<const uint8_t*>(s.GetData());
            return std::vector<uint8_t>(p, p + s.GetSize());
        };
        EXPECT_EQ(clientBytes(*loaded->GetPlacementPartManager()), clientBytes(*parts));
        // The building group was saved first (the lowest id): part 0, listing parts 1 to 9.
        const PlacementPartDataRef groupData = loaded->GetPlacementPartManager()->GetPart(0)->GetCommittedData();
        ASSERT_TRUE(groupData->IsA(BuildingGroupPartData::kTypeId));
        const auto& group = static_cast<const BuildingGroupPartData&>(*groupData);
        EXPECT_EQ(group.gridMembers.Count() + group.nonGridMembers.Count(), 9u);
        EXPECT_EQ(static_cast<const ModularSceneryPartData&>(*loaded->GetPlacementPartManager()->GetPart(3)->GetCommittedData())
                      .buildingGroupPartID,
                  0);
    });
}

// The coaster's save the build wrote loads into a park made from the content as one closed circuit:
// its Track entity is made, commits and finishes, each section's far end is joined to
// the next section's start at a bit-equal position with forward axes within 1e-5, following the
// far ends from the station comes back to it after every section, and each section has its rail.
TEST_F(ParkFromContent, TheCoasterLoadsFromItsSaveAsOneClosedCircuit)
{
    RunAsMainTask(2, false, [this] {
        using namespace Game::TrackLib;
        const std::vector<uint8_t> bytes = ContentFileBytes("ParkCoaster.sav");
        ASSERT_FALSE(bytes.empty());
        auto world = MakePark();
        TrackComponentManager* track = world->Managers().track;
        ASSERT_NE(track, nullptr);
        ASSERT_TRUE(world->GetSerialisation()->LoadWorldFromBytes(bytes.data(), bytes.size()));
        ASSERT_EQ(track->TrackCount(), 1u);
        for (int frame = 0; frame < 8; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        TrackHolderImplRef holder;
        track->ForEachHolder([&](TrackHolder& h) { holder = TrackHolderImplRef(dynamic_cast<TrackHolderImpl*>(&h)); });
        ASSERT_TRUE(holder);
        EXPECT_TRUE(holder->IsCommitted());
        EXPECT_FALSE(track->IsPending(holder->Entity()));
        EXPECT_TRUE(world->GetEntityManager()->EntityExists(holder->Entity()));
        // This park has no "TrackedRides" database: the saved type is not known, so it is repaired to
        // the default, while the track prefab the content has stays.
        EXPECT_STREQ(holder->RideType().CStr(), "CustomLooping");
        EXPECT_STREQ(holder->TrackPrefab().CStr(), "Track_Coaster");
        // A save naming a track prefab the content lacks falls back to one the content ships.
        fStringA missing;
        EXPECT_NE(world->GetPrefabManager()->FindPrefab(fStringA("Track_002"), &missing), nullptr) << missing.CStr();
        EXPECT_EQ(holder->Ends().Size(), 0u);

        std::vector<const TrackSectionBase*> sections;
        const TrackSectionBase* station = nullptr;
        holder->ForEachSection([&](const TrackSectionBase& s) {
            sections.push_back(&s);
            if (s.IsStation())
                station = &s;
        });
        ASSERT_EQ(sections.size(), 10u);
        ASSERT_NE(station, nullptr);
        for (const TrackSectionBase* s : sections)
        {
            EXPECT_EQ(s->GetStateFlags(), uint32_t(kSectionCommitted));
            EXPECT_NE(s->RailSectionEntity(), kNoEntity);
            EXPECT_TRUE(world->GetEntityManager()->EntityExists(s->GetSectionEntity()));
            const SectionEnd* far = s->End(1);
            ASSERT_TRUE(far && far->joined);
            const auto* next = static_cast<const SectionEnd*>(far->joined);
            EXPECT_EQ(next->index, 0);
            const JoinPointData& out = s->StoredEnd();
            const JoinPointData& on = next->section->StoredStart();
            EXPECT_EQ(std::memcmp(out.pos, on.pos, sizeof(out.pos)), 0);
            const fRotation a = JoinPointData::GetRotation(out), b = JoinPointData::GetRotation(on);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a.F.f[k], b.F.f[k], 1e-5f);
        }
        size_t steps = 0;
        const TrackSectionBase* at = station;
        do
        {
            at = static_cast<const SectionEnd*>(at->End(1)->joined)->section;
            ++steps;
        } while (at != station && steps <= sections.size());
        EXPECT_EQ(steps, sections.size());
        EXPECT_EQ(world->Managers().rail->RailCount(), 10u);
        EXPECT_EQ(world->Managers().rail->EndRegistry().Size(), 0u);

        // The track stands turned half round at the station's start, so its frame's +z runs south;
        // every rail's curve is in that frame (the loop's element rail too, placed through its
        // entity) and meets the next rail where the next one starts.
        const fTransformQ placed = holder->CommittedTransform();
        EXPECT_EQ(placed.orientation.f[1], 1.0f);
        EXPECT_EQ(placed.position.f[0], 110.0f);
        const fTransformQ stands = world->GetTransformManager()->GetWorldTransform(holder->Entity());
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(stands.position.f[k], placed.position.f[k]) << k;
        RailComponentManager* rails = world->Managers().rail;
        for (const TrackSectionBase* s : sections)
        {
            const auto* next = static_cast<const SectionEnd*>(s->End(1)->joined)->section;
            const RailRecord* a = rails->FindRail(s->RailSectionEntity());
            const RailRecord* b = rails->FindRail(next->RailSectionEntity());
            ASSERT_TRUE(a && b && a->curve && b->curve);
            EXPECT_EQ(a->farEnd.joined, &b->nearEnd);
            const fTransform out = a->curve->GetTransform(1.0f), in = b->curve->GetTransform(0.0f);
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(out.P.f[k], in.P.f[k], 1e-3f) << uint32_t(s->GetSaveKind()) << " " << k;
                EXPECT_NEAR(out.P.f[k], s->StoredEnd().pos[k], 1e-3f) << uint32_t(s->GetSaveKind()) << " " << k;
            }
        }

        // The commit test through the park's spatial database, where the hulls stand placed by the
        // track's transform: a section's own hulls and its neighbours' (shrunk at the joints) do
        // not block it; a new run across the station (park x 100 to 120 at z 126) does.
        for (const TrackSectionBase* s : sections)
            EXPECT_TRUE(holder->CanCommitSection(*s, true)) << s->GetSectionEntity();
        const float east = 1.5707964f + 3.14159265f;  // park +x, in the track's turned frame
        const TrackSectionBaseRef across(new SplineTrackSection(JoinPointData{{10, 0, -10}, east, 0, 0, 0},
                                                                JoinPointData{{-10, 0, -10}, east, 0, 0, 0}, 0));
        EXPECT_FALSE(holder->CanCommitSection(*across, true));
        // With the track's shown transform 100 m west its shapes are tested 100 m west: the same
        // run is clear, and one 100 m east of it lands on the station again.
        fTransformQ west = placed;
        west.position = fVector3(placed.position.f[0] - 100.0f, placed.position.f[1], placed.position.f[2], 0);
        holder->SetCommittedTransform(west);
        EXPECT_TRUE(holder->CanCommitSection(*across, true));
        const TrackSectionBaseRef movedAcross(new SplineTrackSection(JoinPointData{{-90, 0, -10}, east, 0, 0, 0},
                                                                     JoinPointData{{-110, 0, -10}, east, 0, 0, 0}, 0));
        EXPECT_FALSE(holder->CanCommitSection(*movedAcross, true));
        holder->SetCommittedTransform(placed);

        // A committed move draws the rails where the track now stands: each rail's first drawn
        // frame goes the 100 m west with it, and comes back with the move's undo.
        const auto firstFrameX = [&](const TrackSectionBase& s) {
            const ExtrusionClientPiece* drawn = rails->MeshInstances(s.RailSectionEntity());
            EXPECT_TRUE(drawn && !drawn->transforms.empty() && drawn->transforms[0]->Count() != 0);
            return drawn && !drawn->transforms.empty() && drawn->transforms[0]->Count() != 0
                       ? drawn->transforms[0]->Transforms()[0].PositionX()
                       : 0.0f;
        };
        std::vector<float> before;
        for (const TrackSectionBase* s : sections)
            before.push_back(firstFrameX(*s));
        holder->SetCommittedTransform(west);
        holder->UpdateTransform();
        for (size_t i = 0; i < sections.size(); ++i)
            EXPECT_NEAR(firstFrameX(*sections[i]), before[i] - 100.0f, 1e-2f) << i;
        holder->SetCommittedTransform(placed);
        holder->UpdateTransform();
        for (size_t i = 0; i < sections.size(); ++i)
            EXPECT_NEAR(firstFrameX(*sections[i]), before[i], 1e-2f) << i;
    });
}

// The content's kiosk doorway is a goal group of the park's crowd, handed to the consumers every
// main part. On segments laid by hand under it, 500 particles sent there all arrive ('caad'),
// never standing on a sub-cell that is not walkable; with the consumers waited for between frames,
// their positions after 300 frames are the same with one worker and with eight.
namespace
{
#if defined(KESTRO_TSAN)
constexpr uint32_t kKioskWalkers = 120;  // the race detector needs the paths, not their volume
#else
constexpr uint32_t kKioskWalkers = 500;
#endif

struct KioskWalk
{
    std::vector<float> positions;
    size_t particles = 0, arrived = 0, offWalkable = 0, handedOut = 0;
    int32_t kioskGroup = -1;
    std::string groupType;
};
} // namespace

TEST_F(ParkFromContent, ParticlesSentToTheKioskDoorwayAllArriveAndMoveAlikeOnOneAndEightWorkers)
{
    using namespace Game::Crowd;
    auto walk = [this](uint32_t workers) {
        KioskWalk out;
        RunAsMainTask(workers, false, [&] {
            auto world = MakePark();
            CrowdSimulation* crowd = world->GetCrowdSimulation();
            CrowdGoalComponentManager* goals = world->Managers().crowdGoal;
            ASSERT_TRUE(crowd && goals);
            const EntityID doorway = Create(*world, "KioskDoorway", "KioskDoorway");
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
            // The last hand-out's consumers may still run on a loaded machine: the segments below
            // must not change under them, and the first walking frame's main part, which a running
            // consumer would put off by a frame, must commit the particles on both worker counts.
            crowd->WaitForConsumers();
            const EntityID kiosk = KioskGoal(*world, doorway);
            ASSERT_TRUE(goals->HasGoal(kiosk));
            out.kioskGroup = goals->GoalGroupOf(kiosk);
            out.groupType = goals->GroupTypeName(kiosk);
            TransformManager* transforms = world->GetTransformManager();
            const fVector3 at = transforms->GetWorldTransform(kiosk).position;
            // A 7 by 7 block of cells around the doorway, linked, at its height.
            const uint32_t centre = CrowdGrid::CellIndexAt(at.X(), at.Z());
            const int32_t cc = int32_t(centre % kGridCellsPerSide), cr = int32_t(centre / kGridCellsPerSide);
            std::map<std::pair<int32_t, int32_t>, uint64_t> seg;
            for (int32_t r = -3; r <= 3; ++r)
                for (int32_t c = -3; c <= 3; ++c)
                    seg[{c, r}] = crowd->AddGridSegment(uint32_t(cc + c + kGridCellsPerSide * (cr + r)), at.Y(), 0,
                                                         (r == 1 && c == -1) ? 0x0FF0u : 0xFFFFu);
            for (const auto& [key, index] : seg)
            {
                auto right = seg.find({key.first + 1, key.second});
                auto up = seg.find({key.first, key.second + 1});
                if (right != seg.end())
                    crowd->LinkSegments(index, right->second);
                if (up != seg.end())
                    crowd->LinkSegments(index, up->second);
            }
            std::mutex lock;
            std::set<EntityID> arrived;
            Messaging::Manager* messaging = world->GetMessageManager();
            Messaging::MessageReceiver* receiver = Messaging::MakeReceiver([&](const Messaging::MessageBatch& b) {
                std::lock_guard<std::mutex> guard(lock);
                for (uint64_t i = 0; i < b.Count(); ++i)
                {
                    const auto* m = static_cast<const CrowdParticleArrivedAtDestinationMessage*>(b[i]);
                    if (m->goal == kiosk)
                        arrived.insert(m->particle);
                }
            });
            Messaging::Queue& queue =
                messaging->GetQueue(messaging->FindType(CrowdParticleArrivedAtDestinationMessage::kCode)->typeIndex);
            queue.AddReceiver(&receiver, Messaging::ReceiverKind::Any);
            g_fRandomState.Reset();
            Game::FastRandomState::word.store(1u);
            float x0, z0;
            CrowdGrid::CellCorner(uint32_t(cc - 3 + kGridCellsPerSide * (cr - 3)), x0, z0);
            std::vector<EntityID> particles;
            for (uint32_t i = 0; i < kKioskWalkers; ++i)
            {
                world->GetEntityManager()->Lock();
                const EntityID p = world->GetEntityManager()->CreateEntity();
                world->GetEntityManager()->Unlock();
                TransformSpec spec;
                spec.position = fVector3(x0 + 0.3f + float((i * 7919u) % 2750u) / 100.0f, at.Y(),
                                         z0 + 0.3f + float((i * 104729u) % 2750u) / 100.0f);
                transforms->AddComponentToEntity(p, spec, nullptr);
                crowd->AddCrowdParticleEntity(p);
                crowd->SetParticleRadius(p, i % 3 ? 0.15f : 0.35f);
                goals->SetParticleGoal(p, kiosk);
                particles.push_back(p);
            }
            out.particles = crowd->NewParticles().size();
            for (int frame = 1; frame <= 1500; ++frame)
            {
                ASSERT_TRUE(RunGameWorldFrame(*world, 0.033f));
                crowd->WaitForConsumers();
                out.handedOut = std::max<size_t>(out.handedOut, crowd->Counters().handedOut.load());
                {
                    std::lock_guard<std::mutex> guard(lock);
                    for (EntityID p : arrived)
                        crowd->RemoveParticle(p);
                    out.arrived = arrived.size();
                }
                const GridSegmentTable& table = crowd->GetSegments();
                for (const auto& entry : crowd->GridParticles())
                {
                    const CrowdParticleRecord& r = entry.second;
                    const GridSegment* s = table.At(r.segment);
                    if (!s || !s->Walkable(GridSegment::Sub(int32_t(r.position[0]), int32_t(r.position[1]))))
                        ++out.offWalkable;
                }
                if (frame == 300)
                    for (const auto& entry : crowd->GridParticles())
                    {
                        out.positions.push_back(entry.second.position[0]);
                        out.positions.push_back(entry.second.position[1]);
                    }
                if (out.arrived == out.particles && frame > 300)
                    break;
            }
            queue.RemoveReceiver(&receiver);
            receiver->Release();
        });
        return out;
    };
    const KioskWalk one = walk(1);
    EXPECT_EQ(one.groupType, "Kiosk");
    EXPECT_NE(one.kioskGroup, -1);
    EXPECT_GE(one.handedOut, 1u);
    EXPECT_GT(one.particles, kKioskWalkers * 9 / 10);
    EXPECT_EQ(one.arrived, one.particles);
    EXPECT_EQ(one.offWalkable, 0u);
    const KioskWalk eight = walk(8);
    EXPECT_EQ(eight.arrived, eight.particles);
    EXPECT_EQ(eight.offWalkable, 0u);
    ASSERT_EQ(one.positions.size(), eight.positions.size());
    for (size_t i = 0; i < one.positions.size(); ++i)
        ASSERT_EQ(one.positions[i], eight.positions[i]) << i;
}

namespace
{
// A point inside the part: half a metre in from its first end, or its centre (a plaza has no ends).
fVector3 PointInside(const Game::PathsLib::IPathPart& part)
{
    if (part.NumEnds() == 0)
        return *part.Centre();
    const fVector3& e = *part.EndPos(0);
    const fVector3& d = *part.EndDir(0);
    const float len = std::sqrt(d.X() * d.X() + d.Z() * d.Z());
    return fVector3(e.X() - 0.5f * d.X() / len, e.Y(), e.Z() - 0.5f * d.Z() / len, 0.0f);
}

// Parts reached from a part over the path system's links between walkable parts.
std::set<const Game::PathsLib::IPathPart*> PartsReachedOverLinks(const Game::PathsLib::PathSystem& system,
                                                                  const Game::PathsLib::IPathPart* start)
{
    std::set<const Game::PathsLib::IPathPart*> seen{start};
    std::vector<const Game::PathsLib::IPathPart*> open{start};
    while (!open.empty())
    {
        const Game::PathsLib::IPathPart* p = open.back();
        open.pop_back();
        auto it = system.Connections().find(p);
        if (it == system.Connections().end())
            continue;
        for (const Game::PathsLib::PathPartRef& n : it->second.ends)
            if (n && Game::Crowd::IsCrowdWalkablePart(*n) && seen.insert(n.Get()).second)
                open.push_back(n.Get());
    }
    return seen;
}
} // namespace

// The park's crowd takes its ground from the content's path system: a walk of straight parts
// from a dead end to the kiosk doorway, with a side branch, is laid into grid segments under the
// content's "GridSegment" entities (their requests complete under the sections' tokens), and the
// route graph task, run beside the frames, gives every part a node. The parts are found at their
// points through their spatial entries, so the routes from the dead end and from every part to the
// kiosk are those a search over the graph's edges finds.
TEST_F(ParkFromContent, TheCrowdLaysTheContentsPathsIntoGridSegmentEntitiesAndARouteGraph)
{
    using namespace Game::Crowd;
    using namespace Game::PathsLib;
    RunAsMainTask(2, false, [this] {
        CrowdPark park;
        MakeCrowdPark(park);
        if (HasFatalFailure())
            return;
        // Plain references, not a structured binding: the lambdas below capture them.
        std::unique_ptr<GameWorld>& world = park.world;
        Game::Crowd::CrowdSimulation*& crowd = park.crowd;
        Game::PathsLib::PathSystem*& system = park.system;
        EntityID& paths = park.paths;
        EntityID& kiosk = park.kiosk;
        const GameWorldManagers& m = world->Managers();
        const PathPartBuilder builder;
        // The walk lies at the doorway's height, the ground's there.
        const float y = world->GetTransformManager()->GetWorldTransform(kiosk).position.Y();
        auto straight = [&](float ax, float az, float bx, float bz) {
            const float dx = bx - ax, dz = bz - az, len = std::sqrt(dx * dx + dz * dz);
            return CreateSegmentCurve(builder, PathType::StandardDefaults(), fVector3(ax, y, az, 0), fVector3(bx, y, bz, 0),
                                      fVector3(-dx / len, 0, -dz / len, 0), fVector3(dx / len, 0, dz / len, 0), 3.0f,
                                      3.0f, false, false, PathPartRef());
        };
        // The doorway stands at (72, 120): the walk comes from the dead end at x = 40.
        std::vector<PathPartRef> parts = {straight(40, 120, 48, 120), straight(48, 120, 56, 120),
                                          straight(56, 120, 64, 120), straight(64, 120, 76, 120),
                                          straight(48, 120, 48, 110), straight(48, 110, 40, 104)};
        PathChangeListRef list = m.pathSystem->CreateChangeList(paths);
        for (const PathPartRef& p : parts)
            list->AddPathPart(p, true);
        list->Do(Kestro::Undo::CompletionView());
        for (int frame = 0; frame < 40 && (frame < 10 || crowd->ArePathSectionsPending()); ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.033f));
        EXPECT_FALSE(crowd->ArePathSectionsPending());
        ASSERT_GT(crowd->GetSegments().Count(), 0u);
        // The segments stand under the prefab's entities.
        for (uint64_t i = 0; i < crowd->GetSegments().Count(); ++i)
        {
            const GridSegment* s = crowd->GetSegments().At(i);
            EXPECT_TRUE(!s || world->GetEntityManager()->EntityExists(s->entity));
        }
        // The graph is rebuilt beside the frames once the goal group and the sections are in.
        crowd->WaitForConsumers();
        uint32_t nodes = 0;
        for (int frame = 0; frame < 20 && nodes == 0; ++frame)
        {
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.033f));
            crowd->ReadNavGraph([&](const SimpleNavGraph& g) { nodes = g.NodeCount(); });
        }
        ASSERT_EQ(nodes, parts.size());
        // Off the paths there is no start part.
        std::vector<fVector3> waypoints;
        float cost = -1.0f;
        EXPECT_EQ(crowd->FindRoute(kiosk, fVector3(0.0f, 0.0f, 0.0f, 0.0f), &waypoints, &cost), kNavRouteNoStart);

        // From the dead end and from every part, the route to the kiosk is there exactly where a
        // search over the graph's edges reaches a node of the kiosk's goal group, and it is a chain
        // of those edges whose lengths sum to its cost.
        const int32_t group = m.crowdGoal->GoalGroupOf(kiosk);
        ASSERT_NE(group, -1);
        SimpleNavGraph graph;
        uint64_t keys = 0;
        crowd->ReadNavGraph([&](const SimpleNavGraph& g) {
            graph = g;
            keys = g.KeyPartCount();
        });
        // Ends meet one to one, so the side branch makes no junction: the kiosk's part is the one key.
        EXPECT_EQ(keys, 1u);
        auto reaches = [&](uint32_t start) {
            std::vector<bool> seen(graph.NodeCount(), false);
            std::vector<uint32_t> open{start};
            seen[start] = true;
            while (!open.empty())
            {
                const uint32_t n = open.back();
                open.pop_back();
                if (graph.nodeGoalGroups[n].count(group))
                    return true;
                for (const NavGraphEdge& e : graph.nodeEdges[n])
                    if (!seen[e.target])
                        open.push_back(e.target), seen[e.target] = true;
            }
            return false;
        };
        auto nodeAt = [&](const fVector3& p) {
            for (uint32_t n = 0; n < graph.NodeCount(); ++n)
                if (fLane::LengthSq3(graph.nodePositions[n].m - p.m) < 1e-6f)
                    return n;
            return SimpleNavGraph::kNoNode;
        };
        int routes = 0;
        // The dead end's tile first.
        std::vector<fVector3> starts{fVector3(42.0f, y, 120.0f, 0.0f)};
        for (const PathPartRef& p : parts)
            starts.push_back(*p->Centre());
        for (const fVector3& from : starts)
        {
            PathPartRef part;
            uint64_t end = 0;
            ASSERT_TRUE(system->FindPart(from, part, end, nullptr)) << from.X() << " " << from.Z();
            const uint32_t start = graph.NodeIndexOf(part.Get());
            ASSERT_NE(start, SimpleNavGraph::kNoNode);
            waypoints.clear();
            const uint32_t result = crowd->FindRoute(kiosk, from, &waypoints, &cost);
            ASSERT_EQ(result, reaches(start) ? kNavRouteFound : kNavRouteNone) << from.X() << " " << from.Z();
            // The graph's edges join what the path system's links join.
            bool linked = false;
            for (const IPathPart* p : PartsReachedOverLinks(*system, part.Get()))
                linked = linked || graph.nodeGoalGroups[graph.NodeIndexOf(p)].count(group) != 0;
            EXPECT_EQ(reaches(start), linked) << from.X() << " " << from.Z();
            if (result != kNavRouteFound)
                continue;
            routes += &from == &starts.front() ? 1 : 0;
            ASSERT_FALSE(waypoints.empty());
            EXPECT_EQ(nodeAt(waypoints.front()), start);
            EXPECT_TRUE(graph.nodeGoalGroups[nodeAt(waypoints.back())].count(group));
            float sum = 0.0f;
            for (size_t i = 1; i < waypoints.size(); ++i)
            {
                const uint32_t a = nodeAt(waypoints[i - 1]), b = nodeAt(waypoints[i]);
                ASSERT_NE(a, SimpleNavGraph::kNoNode);
                ASSERT_NE(b, SimpleNavGraph::kNoNode);
                float shortest = -1.0f;
                for (const NavGraphEdge& e : graph.nodeEdges[a])
                    if (e.target == b && (shortest < 0.0f || e.length < shortest))
                        shortest = e.length;
                ASSERT_GE(shortest, 0.0f) << "no edge " << a << " -> " << b;
                sum += shortest;
            }
            EXPECT_NEAR(cost, sum, 1e-3f);
        }
        EXPECT_EQ(routes, 1) << "the dead end has its route";
    });
}


// The network the park's world script lays (a ring of four quarter arcs, a dead end, a raised curve
// and a walk; then the ring filled into a plaza), here on flat ground at the kiosk doorway's level,
// with the content's entrance and wander points on the ring. Once the route graph is rebuilt, from
// inside every part the route to every goal is there exactly where the path system's links join
// the part to the part that holds the goal: the ring's quarters reach each other's goals.
TEST_F(ParkFromContent, FromEveryPartOfTheContentsNetworkARouteLeadsToEveryGoalItsLinksReach)
{
    using namespace Game::Crowd;
    using namespace Game::PathsLib;
    RunAsMainTask(2, false, [this] {
        CrowdPark park;
        MakeCrowdPark(park);
        if (HasFatalFailure())
            return;
        // Plain references, not a structured binding: the lambdas below capture them.
        std::unique_ptr<GameWorld>& world = park.world;
        Game::Crowd::CrowdSimulation*& crowd = park.crowd;
        Game::PathsLib::PathSystem*& system = park.system;
        EntityID& paths = park.paths;
        EntityID& kiosk = park.kiosk;
        const GameWorldManagers& m = world->Managers();
        const float y = world->GetTransformManager()->GetWorldTransform(kiosk).position.Y();
        std::vector<EntityID> goals{kiosk};
        for (const auto& [prefab, x, z] : std::vector<std::tuple<const char*, float, float>>{
                 {"ParkEntrance", 60, 110}, {"WanderPointEast", 70, 120}, {"WanderPointNorth", 60, 130},
                 {"WanderPointWest", 50, 120}})
        {
            Prefabs::EntityCreateParams p;
            p.prefabName = fStringA(prefab);
            p.position = fVector3(x, y, z, 0.0f);
            p.hasTransform = 1;
            goals.push_back(world->GetPrefabManager()->QueueCreateEntity(p));
            p.Release();
        }
        const PathPartBuilder builder;
        PathType standard = PathType::StandardDefaults();
        // Without extrusions: this park's builder has no resources to read their widths from.
        standard.sGroundExtrusionName = SymbolHandle();
        standard.sElevatedExtrusionName = SymbolHandle();
        auto V = [](float vx, float vy, float vz) { return fVector3(vx, vy, vz, 0.0f); };
        const float cx = 60, cz = 120, r = 10;
        auto quarter = [&](int k) {
            const float a = float(k) * 1.5707964f, b = float(k + 1) * 1.5707964f;
            return CreateSegmentCurve(builder, standard, V(cx + r * std::cos(a), y, cz + r * std::sin(a)),
                                      V(cx + r * std::cos(b), y, cz + r * std::sin(b)), V(std::sin(a), 0, -std::cos(a)),
                                      V(-std::sin(b), 0, std::cos(b)), 4, 4, false, false, PathPartRef());
        };
        std::vector<PathPartRef> ring = {quarter(0), quarter(1), quarter(2), quarter(3)};
        std::vector<PathPartRef> others = {
            CreateSegmentOneEndedTile(builder, standard, V(cx + 30, y, cz), V(1, 0, 0), 3, false, false),
            CreateSegmentCurve(builder, standard, V(cx, y + 3, cz + 30), V(cx + 10, y + 3, cz + 40), V(0, 0, -1),
                               V(1, 0, 0), 3, 3, false, false, PathPartRef()),
            CreateSegmentCurve(builder, standard, V(cx - 10, y, cz + 17), V(cx + 20, y, cz + 17), V(-1, 0, 0),
                               V(1, 0, 0), 3, 3, false, false, PathPartRef())};

        // Rebuilt once the sections are laid and the goal groups are in.
        auto settle = [&] {
            for (int frame = 0; frame < 60 && (frame < 10 || crowd->ArePathSectionsPending()); ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*world, 0.033f));
            ASSERT_FALSE(crowd->ArePathSectionsPending());
            for (int frame = 0; frame < 5; ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*world, 0.033f));
            crowd->WaitForConsumers();
            crowd->WaitForRouteGraph();
        };
        auto checkRoutes = [&](const std::vector<PathPartRef>& parts, int joined, const char* stage) {
            uint32_t nodes = 0;
            crowd->ReadNavGraph([&](const SimpleNavGraph& g) { nodes = g.NodeCount(); });
            ASSERT_EQ(nodes, parts.size()) << stage;
            // The parts whose nodes hold each goal's group: every goal stands on the network.
            std::vector<std::set<const IPathPart*>> holders(goals.size());
            crowd->ReadNavGraph([&](const SimpleNavGraph& g) {
                for (size_t i = 0; i < goals.size(); ++i)
                    for (uint32_t n = 0; n < g.NodeCount(); ++n)
                        if (g.nodeGoalGroups[n].count(m.crowdGoal->GoalGroupOf(goals[i])))
                            holders[i].insert(g.nodeParts[n].Get());
            });
            for (size_t i = 0; i < goals.size(); ++i)
                EXPECT_FALSE(holders[i].empty()) << stage << ": goal " << i;

            int found = 0;
            for (const PathPartRef& p : parts)
            {
                const fVector3 from = PointInside(*p);
                PathPartRef at;
                uint64_t end = 0;
                ASSERT_TRUE(system->FindPart(from, at, end, nullptr) && at.Get() == p.Get()) << stage;
                const std::set<const IPathPart*> reached = PartsReachedOverLinks(*system, p.Get());
                for (size_t i = 0; i < goals.size(); ++i)
                {
                    bool linked = false;
                    for (const IPathPart* h : holders[i])
                        linked = linked || reached.count(h) != 0;
                    const uint32_t expected = linked ? kNavRouteFound : kNavRouteNone;
                    EXPECT_EQ(crowd->FindRoute(goals[i], from, nullptr, nullptr), expected)
                        << stage << ": from " << from.X() << " " << from.Z() << " to goal " << i;
                    found += expected == kNavRouteFound;
                }
            }
            // The goals stand on the ring (or the plaza) alone: what reaches them is that many pairs.
            EXPECT_EQ(found, joined) << stage;
        };

        PathChangeListRef laid = m.pathSystem->CreateChangeList(paths);
        for (const PathPartRef& p : ring)
            laid->AddPathPart(p, true);
        for (const PathPartRef& p : others)
            laid->AddPathPart(p, true);
        laid->Do(Kestro::Undo::CompletionView());
        settle();
        std::vector<PathPartRef> all = ring;
        all.insert(all.end(), others.begin(), others.end());
        checkRoutes(all, 4 * int(goals.size()), "the ring");

        // The east quarter taken up and laid again in one commit: its ground is there already, so
        // the graph is rebuilt before the new part's spatial entry is; the goals on it stay on it.
        PathChangeListRef relaid = m.pathSystem->CreateChangeList(paths);
        relaid->RemovePathPart(ring[0]);
        ring[0] = quarter(0);
        relaid->AddPathPart(ring[0], true);
        relaid->Do(Kestro::Undo::CompletionView());
        settle();
        all[0] = ring[0];
        checkRoutes(all, 4 * int(goals.size()), "the east quarter laid again");

        PathChangeListRef fillList = m.pathSystem->CreateChangeList(paths);
        fArray<PathPartRef> added, removed;
        ASSERT_TRUE(PathEdit::TryCreatePlazaFill(builder, *fillList, ring[0], V(cx, y, cz), added, removed));
        for (const PathPartRef& p : removed)
            fillList->RemovePathPart(p);
        for (const PathPartRef& p : added)
            fillList->AddPathPart(p, true);
        fillList->Do(Kestro::Undo::CompletionView());
        settle();
        std::vector<PathPartRef> filled(added.begin(), added.end());
        filled.insert(filled.end(), others.begin(), others.end());
        checkRoutes(filled, int(goals.size()), "the plaza");
    });
}

namespace
{
// The client blocks of a plain world stream: name, and where its bytes lie.
struct ClientBlock
{
    std::string name;
    size_t offset = 0;
    size_t size = 0;
};
std::vector<ClientBlock> ClientBlocks(const std::vector<uint8_t>& stream)
{
    std::vector<ClientBlock> blocks;
    static const char kTag[] = "Client>>";
    for (auto at = stream.begin();;)
    {
        at = std::search(at, stream.end(), kTag, kTag + 8);
        if (at == stream.end())
            break;
        at += 8;
        Serialisation::BinaryReader reader(&*at, uint64_t(stream.end() - at));
        fStringA name;
        reader.ReadStringRef(name);
        reader.ReadUInt(32);
        const uint32_t size = reader.ReadUInt(32);
        if (reader.HasFailed() || size > reader.BytesLeft())
            continue;
        blocks.push_back({name.CStr() ? name.CStr() : "", size_t(reader.GetCursor() - stream.data()), size});
    }
    return blocks;
}
} // namespace

// A world file whose framing reads but one client's bytes do not is refused whole, whichever client
// it is: no client applies what it read, no entity is made, and one line names the file and the
// client. The park runs on as it was.
TEST_F(ParkFromContent, AWorldFileWithAnyClientsBytesDamagedLeavesTheParkAsItWas)
{
    RunAsMainTask(2, false, [this] {
        auto source = MakePark();
        Create(*source, "PlayerMoney", "Money");
        Create(*source, "ParkTime", "ParkTime");
        const std::vector<uint8_t> piecesBytes = ContentFileBytes("ParkPieces.sav");
        ASSERT_FALSE(piecesBytes.empty());
        ASSERT_TRUE(source->GetSerialisation()->LoadWorldFromBytes(piecesBytes.data(), piecesBytes.size()));
        for (int frame = 0; frame < 6; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*source, 0.0f));
        source->GetParkOpenForGuests()->SetOpen(false);
        fMemoryStream written;
        Serialisation::BinaryWriter writer(&written);
        source->GetSerialisation()->WriteWorld(writer);
        const auto* data = static_cast<const uint8_t*>(written.GetData());
        const std::vector<uint8_t> stream(data, data + written.GetSize());

        const std::vector<ClientBlock> blocks = ClientBlocks(stream);
        std::set<std::string> names;
        for (const ClientBlock& b : blocks)
            names.insert(b.name);
        for (const char* kind : {"Money", "ParkTime", "ParkOpenForGuests", "PlacementPartData"})
            EXPECT_EQ(names.count(kind), 1u) << kind << " wrote no block";

        for (const ClientBlock& block : blocks)
        {
            SCOPED_TRACE(block.name);
            auto park = MakePark();
            const GameWorldManagers& m = park->Managers();
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*park, 0.0f));
            const uint64_t entities = park->GetEntityManager()->EntityCount();
            const uint64_t parts = park->GetPlacementPartManager()->PartCount();
            const uint64_t systems = m.pathSystem ? m.pathSystem->PathSystemCount() : 0;
            // Every byte of the client's block is a lead no value has.
            std::vector<uint8_t> damaged = stream;
            std::fill(damaged.begin() + long(block.offset), damaged.begin() + long(block.offset + block.size), uint8_t(0xFF));
            std::vector<std::string> refusals;
            {
                CapturedLogLines lines("World file");
                EXPECT_FALSE(park->GetSerialisation()->LoadWorldFromBytes(damaged.data(), damaged.size(), "damaged.sav"));
                refusals = lines.Lines();
            }
            ASSERT_EQ(refusals.size(), 1u);
            EXPECT_NE(refusals[0].find("World file 'damaged.sav' refused: client \"" + block.name + "\" did not read whole"),
                      std::string::npos)
                << refusals[0];
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*park, 0.0f));
            int64_t token = -1;
            EXPECT_FALSE(m.money->TakePendingLoadToken(token));
            EXPECT_FALSE(m.parkTime->TakePendingLoadToken(token));
            EXPECT_EQ(park->GetEntityManager()->EntityCount(), entities);
            EXPECT_EQ(park->GetPlacementPartManager()->PartCount(), parts);
            EXPECT_EQ(m.pathSystem ? m.pathSystem->PathSystemCount() : 0, systems);
            EXPECT_TRUE(park->GetParkOpenForGuests()->IsOpen());
        }

        // The whole stream loads.
        auto park = MakePark();
        EXPECT_TRUE(park->GetSerialisation()->LoadWorldFromBytes(stream.data(), stream.size()));
        EXPECT_FALSE(park->GetParkOpenForGuests()->IsOpen());
        EXPECT_EQ(park->GetPlacementPartManager()->PartCount(), 10u);
    });
}

// The content's height map with every damage of the content's damage table, imported as the park's
// terrain imports it from the run folder: damage the picture can tell is refused with one line
// naming the file and why, leaving the terrain as it was; a flipped sample may load; the 16-bit
// form loads as any other. The program runs of GameProgramDamagedData show the park on them.
TEST(ContentHeightMap, EveryDamagedHeightMapIsRefusedNamingItOrImports)
{
    using namespace Game::Terrain;
    std::vector<ContentDamage::DataCase> cases;
    ContentDamage::AddDamagedHeightMapCases(cases, KESTRO_GAME_CONTENT);
    ASSERT_EQ(cases.size(), 10u);
    static const VoxelCellCornerTable table = [] {
        VoxelCellCornerTable t;
        VoxelCellCornerTable::Build(t);
        return t;
    }();
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path run =
        std::filesystem::path(::testing::TempDir()) / ("content_height_map_" + std::to_string(getpid()));
    for (const ContentDamage::DataCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(run);
        std::filesystem::create_directories(run / "HeightMaps");
        if (c.damage)
        {
            std::vector<char> bytes = ContentDamage::ReadFile(std::filesystem::path(KESTRO_GAME_CONTENT) / c.file);
            c.damage(bytes);
            std::ofstream(run / c.file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        }
        std::unique_ptr<VoxelGrid> grid(VoxelGrid::Create(VoxelTerrainObject::GridDescOf(0), &table));
        ASSERT_TRUE(grid);
        const int32_t corner[3] = {-128, -128, -128};
        const int8_t before = grid->ReadSample(corner);
        bool imported = false;
        std::vector<std::string> refusals;
        {
            // The importer reads the run folder's "HeightMaps", as the program does from its own.
            std::filesystem::current_path(run);
            CapturedLogLines lines("Height map");
            imported = TerrainImportHeightMap(*grid, "ParkTerrain.pgm", TerrainDefaultAttributes());
            refusals = lines.Lines();
            std::filesystem::current_path(previous);
        }
        if (c.expected >= 0)
        {
            EXPECT_EQ(imported, c.expected == 0);
        }
        if (imported)
        {
            EXPECT_EQ(refusals, std::vector<std::string>());
        }
        else
        {
            ASSERT_EQ(refusals.size(), 1u) << testing::PrintToString(refusals);
            EXPECT_NE(refusals[0].find("HeightMaps/ParkTerrain.pgm' refused: "), std::string::npos) << refusals[0];
            EXPECT_EQ(grid->ReadSample(corner), before) << "a refused map changed the terrain";
        }
    }
    std::filesystem::remove_all(run);
}

// Every world file of the content with every damage of the content's damage table, loaded under
// the content's rule as the park's world script loads it: each is refused, with one line naming
// the file and why, and loads nothing into the park. The program runs of GameProgramDamagedData
// show the run ending on such a refusal.
TEST_F(ParkFromContent, EveryDamagedWorldFileOfTheContentIsRefusedNamingIt)
{
    std::vector<ContentDamage::DataCase> cases;
    ContentDamage::AddDamagedWorldFileCases(cases, KESTRO_GAME_CONTENT);
    ASSERT_EQ(cases.size(), 12u);
    RunAsMainTask(2, false, [&] {
        for (size_t i = 0; i < cases.size(); ++i)
        {
            const ContentDamage::DataCase& c = cases[i];
            SCOPED_TRACE(c.name);
            ASSERT_EQ(c.expected, 1);
            const std::string folder = "damaged" + std::to_string(i);
            std::filesystem::create_directories(Native(folder));
            if (c.damage)
            {
                std::vector<char> bytes = ContentDamage::ReadFile(std::filesystem::path(KESTRO_GAME_CONTENT) / c.file);
                c.damage(bytes);
                std::ofstream(Native(folder + "/" + c.file), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
            }
            auto park = MakePark();
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*park, 0.0f));
            const uint64_t entities = park->GetEntityManager()->EntityCount();
            const uint64_t parts = park->GetPlacementPartManager()->PartCount();
            std::vector<std::string> refusals;
            {
                CapturedLogLines lines("World file");
                EXPECT_FALSE(park->GetSerialisation()->LoadWorldFromFile(fStringA((folder + "\\" + c.file).c_str()),
                                                                         Serialisation::WorldFileRule::kContent));
                refusals = lines.Lines();
            }
            ASSERT_EQ(refusals.size(), 1u) << testing::PrintToString(refusals);
            EXPECT_NE(refusals[0].find(c.file + "' refused: "), std::string::npos) << refusals[0];
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*park, 0.0f));
            EXPECT_EQ(park->GetEntityManager()->EntityCount(), entities);
            EXPECT_EQ(park->GetPlacementPartManager()->PartCount(), parts);
        }
    });
}

// Every archive of the content with every damage of the content's damage table, loaded as the
// program loads it with the game's resource types: damage the archive can tell is refused whole
// with one line naming the archive and why; damage it cannot tell (a flipped byte of a block's own
// contents, a debug count) leaves an archive that is either refused the same way or loaded whole
// with no error. The program runs of GameProgramRun show the run ending on such a refusal.
TEST_F(ParkFromContent, EveryDamagedArchiveOfTheContentIsRefusedNamingItOrLoadsWhole)
{
    const std::vector<ContentDamage::Case> cases = ContentDamage::AllCases(KESTRO_GAME_CONTENT);
    ASSERT_EQ(cases.size(), 135u);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const ContentDamage::Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // A folder per case: the loader keeps its last file open for the next request of it.
        const std::string folder = "damaged" + std::to_string(i);
        const std::filesystem::path file = ContentDamage::ArchivePath(Native(folder), c.archive);
        std::filesystem::create_directories(file.parent_path());
        if (c.damage)
        {
            std::vector<char> bytes = ContentDamage::ReadFile(ContentDamage::ArchivePath(KESTRO_GAME_CONTENT, c.archive));
            c.damage(bytes);
            std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        }
        std::vector<std::string> errors;
        int32_t state = 0;
        {
            ArchiveLogLines log;
            ResourceArchiveHandle* h = Load(folder + "\\win64\\ovldata\\" + ContentDamage::EngineName(c.archive));
            ASSERT_NE(h, nullptr);
            state = ArchiveLoadState(h);
            Unload(h);
            for (const std::string& line : log.Take())
                if (line.find("[Resource]") == 0)
                    errors.push_back(line);
        }
        const std::string name = ContentDamage::EngineName(c.archive);
        if (c.detectable)
        {
            EXPECT_EQ(state, -1);
        }
        if (state == -1)
        {
            ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
            EXPECT_NE(errors[0].find(name + " refused: "), std::string::npos) << errors[0];
        }
        else
        {
            EXPECT_EQ(state, 2);
            EXPECT_EQ(errors, std::vector<std::string>());
        }
    }
}
// The park's guests run on the shipped "Default" settings, demographic ranges and thoughts: a park
// world's brain finds them (no content error), every thought kind has exactly one definition with
// a text stem, and every group type's ranges are ordered; the world links its guest managers to
// the park's rating, open flag and one another.
TEST_F(ParkFromContent, TheShippedParkCarriesTheGuestsSettingsThoughtsAndDemographics)
{
    using namespace Game::Guests;
    RunAsMainTask(2, false, [this] {
        CapturedLogLines log("GuestBrain:");
        auto world = MakePark();
        auto* brain = dynamic_cast<GuestBrainComponentManager*>(world->GetComponentManagers()->FindManager(fStringA("GuestBrain")));
        ASSERT_NE(brain, nullptr);
        EXPECT_TRUE(brain->Ready());
        EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
        const GuestAISettings* settings = brain->Settings();
        ASSERT_NE(settings, nullptr);
        ASSERT_NE(settings->repeatVisitFactorsRides, nullptr);
        ASSERT_NE(settings->repeatVisitFactorsOther, nullptr);
        EXPECT_GT(settings->searchRadius, 0.0f);
        for (uint32_t need = 0; need < kNeedCount; ++need)
        {
            EXPECT_LE(settings->needInitialMin[need], settings->needInitialMax[need]);
            EXPECT_GT(settings->needSatisfied[need], settings->needThreshold[need]);
        }
        for (uint32_t i = 0; i < settings->repeatVisitMemoryRides && i < kGroupHistory; ++i)
            EXPECT_GT(settings->repeatVisitFactorsRides[i], 0.0f);

        ResourceReference thoughts{fStringA("Default:guestthoughtdata"), context};
        const auto* data = static_cast<const GuestThoughtData*>(thoughts.Data());
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->definitionCount, kThoughtKindCount);
        std::set<uint16_t> kinds;
        for (uint32_t d = 0; d < data->definitionCount; ++d)
        {
            const GuestThoughtDefinition& def = data->definitions[d];
            kinds.insert(def.kind);
            ASSERT_NE(def.name, nullptr);
            EXPECT_EQ(std::strncmp(def.name, "GuestThought_", 13), 0) << def.name;
            EXPECT_GE(def.groupChance, 0.0f);
            EXPECT_LE(def.groupChance, 1.0f);
        }
        EXPECT_EQ(kinds.size(), size_t(kThoughtKindCount));
        EXPECT_LT(*kinds.rbegin(), kThoughtKindCount);

        ResourceReference demographics{fStringA("Default:guestdemographicsettings"), context};
        const auto* ranges = static_cast<const GuestDemographicSettings*>(demographics.Data());
        ASSERT_NE(ranges, nullptr);
        ASSERT_NE(ranges->groupTypes, nullptr);
        for (uint32_t t = 0; t < kGroupTypeCount; ++t)
        {
            const GuestDemographicRanges& r = ranges->groupTypes[t];
            EXPECT_LE(r.minRideIntensity[0], r.minRideIntensity[1]) << t;
            EXPECT_LE(r.maxRideIntensity[0], r.maxRideIntensity[1]) << t;
            EXPECT_LE(r.minRideIntensity[1], r.maxRideIntensity[0]) << t;
            EXPECT_LE(r.maxRideNauseaComfortable[0], r.maxRideNauseaComfortable[1]) << t;
            EXPECT_LE(r.maxRideNauseaComfortable[1], r.maxRideNauseaTolerable[0]) << t;
            EXPECT_LE(r.cashInHand[0], r.cashInHand[1]) << t;
            EXPECT_LE(r.cashInReserve[0], r.cashInReserve[1]) << t;
            EXPECT_GT(r.cashInHand[0], 0u) << t;
        }

        // The entrances read the park's rating through its settings: the shipped park's one piece
        // of rated scenery (25 points) admits 200 guests; the brain and the entrances share the
        // park's open flag and the spawner draws from the shipped ranges.
        auto* entrances = world->Managers().guestEntranceExit;
        ASSERT_NE(entrances, nullptr);
        EXPECT_EQ(entrances->GetLinks().demographics, ranges);
        EXPECT_EQ(entrances->TargetGuests(), 0u);
        Create(*world, "RatedScenery", "Fountain");
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        EXPECT_EQ(world->Managers().parkRating->GetParkRating(), 25u);
        EXPECT_EQ(entrances->TargetGuests(), 200u);
        ASSERT_TRUE(brain->Links().parkOpen && entrances->GetLinks().parkOpen);
        EXPECT_EQ(brain->Links().parkOpen(), world->GetParkOpenForGuests()->IsOpen());
        EXPECT_EQ(entrances->GetLinks().parkOpen(), world->GetParkOpenForGuests()->IsOpen());
        ASSERT_TRUE(brain->Links().firstExit);
        EXPECT_EQ(brain->Links().firstExit(), 0u) << "no exit in an empty park";
        EXPECT_EQ(brain->Links().wanderPoints, world->Managers().guestWanderPoint);
        EXPECT_EQ(brain->Links().destinations, world->Managers().guestDestination);
    });
}
// The spawner's "MultipartHelper" object is the shipped script's: it draws a seed for every body
// code a guest can have, and none for any other.
TEST_F(ParkFromContent, TheSpawnerDrawsLooksSeedsFromTheContentsMultipartHelper)
{
    using namespace Game::Guests;
    RunAsMainTask(2, false, [this] {
        LuaStateHolder* state = Kestro::LuaManager::MainStateHolder();
        ASSERT_NE(state, nullptr);
        ResourceProvider* previous = state->SymbolSource();
        state->SetSymbolSource(context);
        {
            CapturedLogLines log("MultipartHelper");
            auto world = MakePark(state);
            EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
            GuestEntranceExitComponentManager* entrances = world->Managers().guestEntranceExit;
            ASSERT_NE(entrances, nullptr);
            MultipartHelperScript* script = entrances->MultipartHelper();
            ASSERT_NE(script, nullptr);
            ASSERT_TRUE(script->IsValid());
            std::set<uint64_t> seeds;
            for (int round = 0; round < 20; ++round)
                for (const char* body : {"CM", "CF", "TM", "TF", "AM", "AF"})
                {
                    const uint64_t seed = script->GenerateRandomSeed(body);
                    EXPECT_NE(seed, 0u) << body;
                    EXPECT_LT(seed, 1ull << 60) << body;
                    seeds.insert(seed);
                }
            EXPECT_EQ(seeds.size(), 120u);
            for (const char* other : {"", "XM", "am", "AMX"})
                EXPECT_EQ(script->GenerateRandomSeed(other), 0u) << other;
            world.reset();
        }
        state->SetSymbolSource(previous);
    });
}
// The entrance lets guests in while the park is open for them and its clock is in the opening
// hours: through a whole day the entrance's open state follows the clock, and a closed park stays
// shut at any hour.
TEST_F(ParkFromContent, GuestsArriveOnlyInTheOpeningHours)
{
    RunAsMainTask(2, false, [this] {
        auto world = MakePark();
        Create(*world, "ParkTime", "ParkTime");
        Create(*world, "ParkEntrance", "Gate");
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        const GameWorldManagers& m = world->Managers();
        ASSERT_TRUE(m.guestEntranceExit && m.parkTime && m.parkTime->Spec());
        const auto parkOpen = m.guestEntranceExit->GetLinks().parkOpen;
        ASSERT_TRUE(parkOpen);
        world->GetParkOpenForGuests()->SetOpen(true);
        float openSeconds = 0.0f, closedSeconds = 0.0f;
        for (int frame = 0; frame < int(kDay / kStep); ++frame)
        {
            ASSERT_TRUE(RunGameWorldFrame(*world, kStep)) << frame;
            const bool inHours = m.parkTime->IsInOpeningHours();
            EXPECT_EQ(parkOpen(), inHours) << frame;
            (inHours ? openSeconds : closedSeconds) += kStep;
        }
        EXPECT_NEAR(openSeconds, 500.0f, 2.0f * kStep);
        EXPECT_NEAR(closedSeconds, 100.0f, 2.0f * kStep);
        world->GetParkOpenForGuests()->SetOpen(false);
        EXPECT_FALSE(parkOpen());
    });
}

// A group spawned at the shipped entrance arrives as "Guest" entities from the content's prefab:
// one brain group of all its members with their folded tolerances, each member's demographic
// values and name id as the spawn drew them, standing within a metre of the entrance.
TEST_F(ParkFromContent, ASpawnedGroupArrivesFromTheGuestPrefabWithWhatItsSpawnDrew)
{
    using namespace Game::Guests;
    RunAsMainTask(2, false, [this] {
        auto world = MakePark();
        const EntityID gate = Create(*world, "ParkEntrance", "Gate");
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        const GameWorldManagers& m = world->Managers();
        ASSERT_TRUE(m.guestEntranceExit && m.guestBrain && m.guestData && m.guestName);
        ASSERT_EQ(m.guestEntranceExit->Entrances().size(), 1u);
        std::vector<GuestSpawnMember> drawn;
        auto create = m.guestEntranceExit->GetLinks().createMember;
        ASSERT_TRUE(create);
        m.guestEntranceExit->GetLinks().createMember = [&](EntityID entrance, const GuestSpawnMember& member) {
            drawn.push_back(member);
            create(entrance, member);
        };
        // Groups allocated before: the spawn's group id is not the prefab's default of 0.
        m.guestBrain->AllocateGroup();
        m.guestBrain->AllocateGroup();
        const uint32_t n = m.guestEntranceExit->SpawnGroup(kFamily, gate);
        ASSERT_EQ(drawn.size(), n);
        ASSERT_EQ(drawn[0].groupId, 2u);
        for (int frame = 0; frame < 20 && m.guestBrain->GuestCount() < n; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        ASSERT_EQ(m.guestBrain->GuestCount(), n);
        const uint32_t group = drawn[0].groupId;
        const std::vector<EntityID> members = m.guestBrain->GetGroupGuests(group);
        ASSERT_EQ(members.size(), size_t(n));
        const GuestGroupRecord* record = m.guestBrain->Group(group);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->cashInHand, 2147483647u);
        float minIntensity = -3.4028235e38f, maxIntensity = 3.4028235e38f;
        for (const GuestSpawnMember& d : drawn)
        {
            EXPECT_EQ(d.groupId, group);
            minIntensity = std::max(minIntensity, d.minRideIntensity);
            maxIntensity = std::min(maxIntensity, d.maxRideIntensity);
        }
        EXPECT_EQ(record->minIntensity, minIntensity);
        EXPECT_EQ(record->maxIntensity, maxIntensity);
        auto* transforms = static_cast<TransformManager*>(world->GetComponentManagers()->FindManager(fStringA("Transform")));
        ASSERT_NE(transforms, nullptr);
        const fVector3 at = transforms->GetWorldTransform(gate).position;
        // (gender, age, group type, voice, looks seed, name id) of each member, as drawn and as made.
        using Values = std::tuple<int, int, int, int, uint64_t, GuestNameID>;
        std::multiset<Values> want, made;
        std::set<std::pair<float, float>> spots;
        for (const GuestSpawnMember& d : drawn)
            want.insert(Values(d.gender, d.age, d.groupType, d.voiceActor, d.visualsSeed, d.nameSeed));
        for (EntityID guest : members)
        {
            const GuestDataSpec* data = m.guestData->Find(guest);
            ASSERT_NE(data, nullptr);
            made.insert(Values(data->gender, data->age, data->groupType, data->voiceActor, data->visualsSeed,
                               m.guestName->NameOf(guest)));
            const fVector3 p = transforms->GetWorldTransform(guest).position;
            EXPECT_LE(std::fabs(p.X() - at.X()), 1.0f);
            EXPECT_LE(std::fabs(p.Z() - at.Z()), 1.0f);
            spots.insert({p.X(), p.Z()});
        }
        EXPECT_EQ(made, want);
        EXPECT_EQ(spots.size(), size_t(n)) << "each member stands on a spot of its own";
    });
}
// Without the park archive's guests content the brain says once which resource is missing, and a
// group added to it then neither updates nor decides.
TEST_F(ParkFromContent, WithoutTheGuestsContentTheBrainLogsOneErrorAndItsGroupsStayPut)
{
    using namespace Game::Guests;
    RunAsMainTask(2, false, [this] {
        context->SetSlot(0, nullptr);
        {
            CapturedLogLines log("GuestBrain:");
            auto world = MakePark();
            auto* brain = world->Managers().guestBrain;
            ASSERT_NE(brain, nullptr);
            EXPECT_FALSE(brain->Ready());
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_NE(log.Lines()[0].find("\"Default\" GuestAISettings"), std::string::npos) << log.Lines()[0];
            const uint32_t g = brain->AllocateGroup();
            GuestBrainSpec spec;
            spec.groupId = g;
            Entity::NativeAddBatch batch;
            batch.PushBack({EntityID(900), &spec});
            brain->AddComponentsToEntities(batch, nullptr);
            int decisions = 0;
            brain->onDecided = [&](uint32_t) { ++decisions; };
            for (int frame = 0; frame < 3; ++frame)
                brain->Advance(6.0f);
            EXPECT_EQ(decisions, 0);
            EXPECT_EQ(brain->Group(g)->timeInPark, 0.0f);
            EXPECT_EQ(log.Lines().size(), 1u) << "the frames add no error of their own";
            fLiteArray<EntityID> gone;
            gone.PushBack(900);
            brain->RemoveComponentFromEntities(gone);
            world.reset();
        }
        context->SetSlot(0, park);
    });
}
// Guests walking and queueing are saved with the park, loaded into a new park and made again
// once the load completes: the same groups with their cash, stays and behaviours (a walking group
// comes back idle), the queueing group at its saved place in the queue; saving the loaded park
// gives the same groups and guests.
TEST_F(ParkFromContent, GuestsWalkingAndQueueingComeBackFromASave)
{
    using namespace Game::Guests;
    // The carousel by the name its prefab gives the entity (numbered in order of creation).
    auto carousel = [](GameWorld& w) {
        for (int n = 1; n <= 64; ++n)
            if (const EntityID id = w.FindEntityByPath(0, ("Prefab FlatRide_Carousel " + std::to_string(n)).c_str()))
                return id;
        return EntityID(0);
    };
    RunAsMainTask(2, false, [this, carousel] {
        // A queue along +z from the origin, 20 m, two abreast.
        fBezierCurve c;
        for (int i = 0; i < 4; ++i)
            c.P[i] = fVector4(0.0f, 0.0f, 20.0f * float(i) / 3.0f, 1.0f);
        fSpline line;
        line.AddSegment(c);

        auto world = MakePark();
        const GameWorldManagers& m = world->Managers();
        ASSERT_TRUE(m.guestBrain && m.guestQueueing && m.guestSerialisation && m.guestOnRideReactions);
        // The queue is the carousel's, the station its rides' save makes (and the park's save keeps).
        const std::vector<uint8_t> rides = ContentFileBytes("ParkRides.sav");
        ASSERT_FALSE(rides.empty());
        ASSERT_TRUE(world->GetSerialisation()->LoadWorldFromBytes(rides.data(), rides.size()));
        for (int frame = 0; frame < 5; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        const EntityID kQueue = carousel(*world);
        ASSERT_NE(kQueue, 0u);
        m.guestQueueing->OnQueueDescribed(kQueue, true, &line, 1.74f);
        // Two groups of guests from the content's "Guest" prefab: two walking, three to queue.
        auto makeGroup = [&](uint32_t members, float x) {
            const uint32_t g = m.guestBrain->AllocateGroup();
            for (uint32_t i = 0; i < members; ++i)
            {
                auto* values = new Prefabs::PropertyValues();
                values->SetInteger("GroupID", g);
                values->SetInteger("Gender", i & 1);
                values->SetInteger("Age", 2 - (i % 3));
                values->SetInteger("GroupPos", i);
                values->SetInteger("VisualsSeed", 1000 + i);
                values->SetFloat("MaxRideIntensity", 7.5f);
                Prefabs::EntityCreateParams p;
                p.prefabName = fStringA("Guest");
                p.propertyValues = values;
                p.position = fVector3(x + float(i), 0.0f, -3.0f, 0.0f);
                p.orientation = fQuaternion::Identity();
                p.hasTransform = 1;
                world->GetPrefabManager()->QueueCreateEntity(p);
                p.Release();
            }
            return g;
        };
        const uint32_t walking = makeGroup(2, -5.0f);
        const uint32_t queueing = makeGroup(3, 1.0f);
        for (int frame = 0; frame < 5; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        ASSERT_EQ(m.guestBrain->GuestCount(), 5u);
        // As the brain sends a group that reached the ride: its destination is the queue.
        m.guestBrain->Group(queueing)->endeavour = kEndeavourGuestDestination;
        m.guestBrain->Group(queueing)->target = kQueue;
        m.guestBrain->JoinRideQueue(queueing, kQueue);
        for (int frame = 0; frame < 40; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f / 30.0f));
        const GuestQueueingComponentManager::QueueGroup* inLine = m.guestQueueing->FindGroup(queueing);
        ASSERT_NE(inLine, nullptr);
        ASSERT_EQ(inLine->members.size(), 3u);
        ASSERT_GT(inLine->position, 0.0f) << "the group has walked into its queue";
        const QueueGroupSavedState placed{inLine->position, inLine->limit, inLine->target, inLine->speed};
        for (auto [g, cash, stay] : {std::tuple{walking, 90u, 0.25f}, std::tuple{queueing, 140u, 0.75f}})
        {
            GuestGroupRecord& r = *m.guestBrain->Group(g);
            r.cashInHand = cash;
            r.cashInReserve = cash * 2;
            r.stayFactor = stay;
            r.timeInPark = 30.0f + stay;
        }
        m.guestBrain->Group(walking)->behaviour = kBehaviourNavigating;
        m.guestBrain->Group(walking)->endeavour = kEndeavourWander;

        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        world->GetSerialisation()->WriteWorld(writer);
        GuestSaveData saved;
        world->GatherSavedGuests(saved);
        ASSERT_EQ(saved.groups.size(), 2u);
        ASSERT_EQ(saved.guests.size(), 5u);
        EXPECT_EQ(saved.groups[0].behaviour, kSavedBehaviourIdle) << "a walking group is saved idle";
        EXPECT_EQ(saved.groups[0].endeavour, kEndeavourWander);
        EXPECT_EQ(saved.groups[1].behaviour, kSavedBehaviourQueueing);
        EXPECT_EQ(saved.groups[1].queue.position, placed.position);

        auto loaded = MakePark();
        const GameWorldManagers& l = loaded->Managers();
        Serialisation::BinaryReader reader(stream.GetData(), stream.GetSize());
        ASSERT_TRUE(loaded->GetSerialisation()->ReadWorld(reader, true));
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*loaded, 0.0f));
        EXPECT_EQ(l.guestBrain->GuestCount(), 0u) << "the guests wait for the load to complete";
        // The path network describes the loaded station's queue before the guests come back.
        const EntityID loadedQueue = carousel(*loaded);
        ASSERT_NE(loadedQueue, 0u);
        l.guestQueueing->OnQueueDescribed(loadedQueue, true, &line, 1.74f);
        const int64_t token = loaded->CompleteGuestSerialisationLoad();
        ASSERT_GE(token, 0);
        // Without the game script the guests' looks are never made, so the token is not waited for.
        for (int frame = 0; frame < 5; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*loaded, 0.0f));
        EXPECT_EQ(loaded->CompleteGuestSerialisationLoad(), -1) << "nothing is pending any more";
        ASSERT_EQ(l.guestBrain->GuestCount(), 5u);
        ASSERT_EQ(l.guestBrain->GroupCount(), 2u);
        const GuestGroupRecord* back[2] = {};
        for (uint32_t id = 0; id < l.guestBrain->GroupTableSize(); ++id)
        {
            const GuestGroupRecord* r = l.guestBrain->Group(id);
            if (r->allocated && r->first != kNoSlot)
                back[r->MemberCount() == 3 ? 1 : 0] = r;
        }
        ASSERT_TRUE(back[0] && back[1]);
        EXPECT_EQ(back[0]->MemberCount(), 2u);
        EXPECT_EQ(back[0]->cashInHand, 90u);
        EXPECT_EQ(back[0]->cashInReserve, 180u);
        EXPECT_EQ(back[0]->stayFactor, 0.25f);
        EXPECT_EQ(back[1]->behaviour, kBehaviourQueueing);
        EXPECT_EQ(back[1]->cashInHand, 140u);
        EXPECT_EQ(back[1]->timeInPark, 30.75f);
        EXPECT_EQ(back[1]->target, loadedQueue);
        // The queueing group stands where it stood, with its three members in their places.
        uint32_t restoredId = 0;
        for (uint32_t id = 0; id < l.guestBrain->GroupTableSize(); ++id)
            if (l.guestBrain->Group(id) == back[1])
                restoredId = id;
        const GuestQueueingComponentManager::QueueGroup* again = l.guestQueueing->FindGroup(restoredId);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->members.size(), 3u);
        EXPECT_EQ(again->position, placed.position);
        EXPECT_EQ(again->target, placed.target);
        EXPECT_EQ(again->limit, placed.limit);
        EXPECT_EQ(l.guestQueueing->FindQueue(loadedQueue)->guestCount, 3);
        for (EntityID guest : l.guestBrain->GetGroupGuests(restoredId))
            EXPECT_NE(l.guestQueueing->FindGuest(guest), nullptr);

        // Saving the loaded park writes the same groups and guests.
        GuestSaveData resaved;
        loaded->GatherSavedGuests(resaved);
        ASSERT_EQ(resaved.groups.size(), saved.groups.size());
        ASSERT_EQ(resaved.guests.size(), saved.guests.size());
        for (size_t i = 0; i < saved.groups.size(); ++i)
        {
            const GuestSaveGroupRecord &a = saved.groups[i], &b = resaved.groups[i];
            EXPECT_EQ(b.memberCount, a.memberCount) << i;
            EXPECT_EQ(b.cashInHand, a.cashInHand) << i;
            EXPECT_EQ(b.cashInReserve, a.cashInReserve) << i;
            EXPECT_EQ(b.timeInPark, a.timeInPark) << i;
            EXPECT_EQ(b.stayFactor, a.stayFactor) << i;
            EXPECT_EQ(b.spendingFactor, a.spendingFactor) << i;
            // The idle group decides again once it is back; the queueing one stays in its queue.
            if (a.behaviour == kSavedBehaviourQueueing)
            {
                EXPECT_EQ(b.behaviour, a.behaviour) << i;
                EXPECT_EQ(b.endeavour, a.endeavour) << i;
                EXPECT_EQ(b.target, loadedQueue) << i;
            }
            EXPECT_EQ(b.queue.position, a.queue.position) << i;
            EXPECT_EQ(b.queue.target, a.queue.target) << i;
        }
        for (size_t i = 0; i < saved.guests.size(); ++i)
        {
            const GuestSaveRecord &a = saved.guests[i], &b = resaved.guests[i];
            EXPECT_EQ(b.gender, a.gender) << i;
            EXPECT_EQ(b.age, a.age) << i;
            EXPECT_EQ(b.groupPos, a.groupPos) << i;
            EXPECT_EQ(b.visualsSeed, a.visualsSeed) << i;
            EXPECT_EQ(b.rideTolerances[1], a.rideTolerances[1]) << i;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(b.transform.position[k], a.transform.position[k], 1e-4f) << i;
            EXPECT_EQ(b.queue.slot, a.queue.slot) << i;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(b.queue.targetPosition[k], a.queue.targetPosition[k], 1e-4f) << i;
        }
    });
}

// The shipped on-ride settings hold the riders' "Default" reaction set: a rider naming it gets its
// animations and counts on its ride's statistics, a rider naming a set the settings lack never
// reacts and its set is reported once.
TEST_F(ParkFromContent, TheShippedRidersReactWithTheDefaultSetAndAnUnknownSetIsReportedOnce)
{
    using namespace Game::Guests;
    RunAsMainTask(2, false, [this] {
        ResourceReference resource{fStringA("Default:guestonrideanimsettings"), context};
        const auto* settings = static_cast<const GuestOnRideAnimSettings*>(resource.Data());
        ASSERT_NE(settings, nullptr);
        const std::vector<ReactionSetEntry> entries = ReactionSetEntries(*settings);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(std::string(entries[0].name.CStr()), "Default");
        for (const fStringA& prefix : entries[0].prefixes)
            EXPECT_FALSE(prefix.IsEmpty());
        EXPECT_GT(entries[0].baseVariants[kReactNeu], 0u);

        CapturedLogLines log("GuestOnRideReactions:");
        auto world = MakePark();
        const GameWorldManagers& m = world->Managers();
        ASSERT_TRUE(m.guestOnRideReactions && m.guestOnRideReactionsStatsCollector);
        EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
        EXPECT_EQ(m.guestOnRideReactions->GetSupportedAnimSets(), std::vector<fStringA>{fStringA("Default")});
        Entity::NativeAddBatch riders;
        OnRideReactionSpec known, unknown;
        known.setName = "Default";
        unknown.setName = "Spinning";
        riders.PushBack({EntityID(901), &known});
        riders.PushBack({EntityID(902), &unknown});
        riders.PushBack({EntityID(903), &unknown});
        ASSERT_TRUE(m.guestOnRideReactions->AddComponentsToEntities(riders, nullptr));
        ASSERT_NE(m.guestOnRideReactions->FindRider(901), nullptr);
        EXPECT_NE(m.guestOnRideReactions->FindRider(901)->block, nullptr);
        EXPECT_EQ(m.guestOnRideReactions->FindRider(902)->block, nullptr);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find("\"Spinning\""), std::string::npos) << log.Lines()[0];
        uint64_t moods[kOnRideMoodCount];
        m.guestOnRideReactions->CountMoods(moods);
        EXPECT_EQ(moods[uint32_t(OnRideMood::Neutral)], 1u) << "only the rider that reacts is counted";
        fLiteArray<EntityID> gone;
        for (EntityID e : {EntityID(901), EntityID(902), EntityID(903)})
            gone.PushBack(e);
        m.guestOnRideReactions->RemoveComponentFromEntities(gone);
        world.reset();
    });
}

// A group seated on the saved carousel feels its ride: each rider hangs under its seat, keeping its
// place, and takes its reactions from a component list, as the on-ride script sits it down; so each
// finds the carousel's ratings and statistics and its arm's motion above it, and no coaster car.
// The carousel's statistics count the riders and post the change ('grsc').
TEST_F(ParkFromContent, RidersSeatedOnTheCarouselFindTheirRideAndItsStatisticsPostThem)
{
    using namespace Game::Guests;
    RunAsMainTask(2, false, [this] {
        using namespace Kestro::Lua;
        LuaStateHolder* state = Kestro::LuaManager::MainStateHolder();
        ASSERT_NE(state, nullptr);
        auto world = MakePark(state);
        const GameWorldManagers& m = world->Managers();
        ASSERT_TRUE(m.guestBrain && m.guestOnRideReactions && m.guestOnRideReactionsStatsCollector);
        const std::vector<uint8_t> rides = ContentFileBytes("ParkRides.sav");
        ASSERT_FALSE(rides.empty());
        ASSERT_TRUE(world->GetSerialisation()->LoadWorldFromBytes(rides.data(), rides.size()));
        const uint32_t group = m.guestBrain->AllocateGroup();
        std::vector<EntityID> riders;
        for (int i = 0; i < 2; ++i)
        {
            auto* values = new Prefabs::PropertyValues();
            values->SetInteger("GroupID", group);
            values->SetInteger("Gender", i);
            values->SetInteger("Age", 2);
            values->SetInteger("GroupPos", i);
            values->SetInteger("VisualsSeed", 2000 + i);
            Prefabs::EntityCreateParams p;
            p.prefabName = fStringA("Guest");
            p.propertyValues = values;
            p.position = fVector3(float(i), 0.0f, -3.0f, 0.0f);
            p.orientation = fQuaternion::Identity();
            p.hasTransform = 1;
            riders.push_back(world->GetPrefabManager()->QueueCreateEntity(p));
            p.Release();
        }
        for (int frame = 0; frame < 5; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        EntityID carousel = 0;
        for (int n = 1; n <= 64 && !carousel; ++n)
            carousel = world->FindEntityByPath(0, ("Prefab FlatRide_Carousel " + std::to_string(n)).c_str());
        ASSERT_NE(carousel, 0u);
        const EntityID arm = world->FindEntityByPath(carousel, "Arm");
        ASSERT_NE(arm, 0u);
        const uint64_t postsBefore = m.guestOnRideReactionsStatsCollector->PostCount(carousel);

        lua_State* L = state->State();
        for (size_t i = 0; i < riders.size(); ++i)
        {
            const EntityID seat = world->FindEntityByPath(carousel, ("Arm/Seat" + std::to_string(i + 1)).c_str());
            ASSERT_NE(seat, 0u);
            world->GetTransformManager()->SetParent(riders[i], seat, true);
            const int base = lua_gettop(L);
            lua_createtable(L, 1, 0);
            lua_createtable(L, 0, 2);
            lua_createtable(L, 0, 1);
            lua_pushinteger(L, 0);
            lua_setfield(L, -2, "AnimationEntity");
            lua_setfield(L, -2, "tParams");
            lua_pushstring(L, "GuestOnRideReactions");
            lua_setfield(L, -2, "name");
            lua_rawseti(L, -2, 1);
            LuaRef list(LuaRef::FromStack(L, -1));
            lua_settop(L, base);
            fStringA error;
            ASSERT_TRUE(world->GetPrefabManager()->AddComponentsFromLuaTable(riders[i], list, -1, &error)) << error.CStr();
        }
        for (int frame = 0; frame < 5; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f / 30.0f));

        for (EntityID rider : riders)
        {
            const auto* r = m.guestOnRideReactions->FindRider(rider);
            ASSERT_NE(r, nullptr) << rider;
            EXPECT_NE(r->block, nullptr) << "the shipped Default set reacts";
            EXPECT_EQ(r->sources.ratings, carousel) << rider;
            EXPECT_EQ(r->sources.statistics, carousel) << rider;
            EXPECT_EQ(r->sources.motion, arm) << rider;
            EXPECT_EQ(r->sources.trackedRatings, 0u) << "a carousel seat has no coaster car above it";
            EXPECT_NE(r->statsSerial, 0u) << "counted on the carousel's statistics row";
        }
        const RideReactionStats* stats = m.guestOnRideReactionsStatsCollector->FindRow(carousel);
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->counts[RideReactionStats::kRiders], int32_t(riders.size()));
        EXPECT_GT(m.guestOnRideReactionsStatsCollector->PostCount(carousel), postsBefore) << "no 'grsc' for the riders";
        world.reset();
    });
}

namespace
{
// The databases as the program's application hands them to its worlds: here one "Inventory"
// database made in memory, holding the equippable data of one item.
struct InventoryDatabase final : DatabaseApplication
{
    InventoryDatabase()
    {
        DatabaseLayerAddUse(nullptr, false);
        registry = std::make_unique<NamedDatabaseManager>(this);
        if (!registry->CreateEmptyDatabase(fStringA("Inventory")))
            return;
        database = registry->FindDatabase(fStringA("Inventory"));
        const char* sql = "CREATE TABLE Equip (item TEXT, prop TEXT, slot INTEGER, carry INTEGER);"
                          "INSERT INTO Equip VALUES ('Balloon', 'ItemProp_Balloon', 1, 7);";
        if (sqlite3_exec(database->Connection()->Handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        {
            database = nullptr;
            return;
        }
        parameter.kind = StatementValue_Text;
        parameter.number = 1;
        desc.parameters = &parameter;
        desc.parameterCount = 1;
        desc.name = "GetInventoryItemEquippableData";
        desc.sql = "SELECT prop, slot, carry FROM Equip WHERE item = ?1";
        database->BindStatement(fStringA(desc.name), new PreparedStatement(database, &desc));
    }
    ~InventoryDatabase()
    {
        registry.reset();
        DatabaseLayerReleaseUse();
    }
    Kestro::Shell::ShellServices GetShellServices() override { return shell.Services(); }
    ResourceProvider* GetResourceContext() override { return nullptr; }
    void AddContentListener(Resource::ContentListener*) override {}
    void RemoveContentListener(Resource::ContentListener*) override {}

    TestShell shell;
    std::unique_ptr<NamedDatabaseManager> registry;
    NamedDatabase* database = nullptr;
    StatementParameterDesc parameter{};
    PreparedStatementDesc desc{};
};
} // namespace

// An item a guest bought is carried by the guest whatever crowd group it walks in: bought while
// its group stands at a shop without a crowd particle, it is in the guest's walk once the group
// forms on a particle again, and again on the next particle after that one let its members go.
TEST_F(ParkFromContent, AnItemBoughtIsCarriedInEveryGroupItsGuestFormsAgain)
{
    RunAsMainTask(2, false, [this] {
        InventoryDatabase databases;
        ASSERT_NE(databases.database, nullptr);
        auto world = MakePark();
        const GameWorldManagers& m = world->Managers();
        ASSERT_TRUE(m.guestBrain && m.guestInventory && m.crowdLocomotion);
        NamedDatabase* inventory = databases.database;
        m.guestInventory->SetDatabaseLookup([inventory] { return inventory; });
        auto* values = new Prefabs::PropertyValues();
        values->SetInteger("GroupID", m.guestBrain->AllocateGroup());
        values->SetInteger("Age", 2);
        values->SetInteger("VisualsSeed", 3000);
        Prefabs::EntityCreateParams p;
        p.prefabName = fStringA("Guest");
        p.propertyValues = values;
        p.position = fVector3(0.0f, 0.0f, -3.0f, 0.0f);
        p.orientation = fQuaternion::Identity();
        p.hasTransform = 1;
        const EntityID guest = world->GetPrefabManager()->QueueCreateEntity(p);
        p.Release();
        for (int frame = 0; frame < 5; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        m.guestInventory->EquipItem(guest, "Balloon");
        ASSERT_EQ(m.guestInventory->GetCarryKind(guest, 1), 7u) << "the item is in its database slot";
        for (int formation = 0; formation < 2; ++formation)
        {
            const EntityID particle = Create(*world, "CrowdParticle", ("Formation" + std::to_string(formation)).c_str());
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
            const int32_t row = m.crowdLocomotion->FindGroupRow(particle);
            ASSERT_GE(row, 0) << formation;
            ASSERT_TRUE(m.crowdLocomotion->SetMembers(particle, &guest, 1, Game::Crowd::CrowdPlacement{})) << formation;
            ASSERT_EQ(m.crowdLocomotion->MemberCount(uint32_t(row)), 1u);
            const Game::Crowd::CrowdGroupMember& member = m.crowdLocomotion->Member(m.crowdLocomotion->FirstSlot(uint32_t(row)));
            EXPECT_EQ(member.guest, guest);
            EXPECT_EQ(member.carried[0], 255u) << formation;
            EXPECT_EQ(member.carried[1], 7u) << "the balloon is carried in formation " << formation;
            ASSERT_TRUE(m.crowdLocomotion->RemoveAllMembers(particle));
        }
        world.reset();
    });
}

// The shipped shop settings pass their layout check and reach the park's shops: the vendor's
// names, its lead on the service's end and a counter entry for every age group and gender.
TEST_F(ParkFromContent, TheParksShopsTakeTheShippedCounterAnimationsForEveryAgeGroupAndGender)
{
    RunAsMainTask(2, false, [this] {
        ResourceReference resource{fStringA("Default:shopinteractionsettings"), context};
        ASSERT_NE(resource.Data(), nullptr);
        CapturedLogLines log("ShopInteraction:");
        auto world = MakePark();
        const Game::Attractions::ShopInteractionComponentManager* shops = world->Managers().shopInteraction;
        ASSERT_NE(shops, nullptr);
        EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
        const Game::Attractions::ShopInteractionSettings& settings = shops->Settings();
        EXPECT_FALSE(settings.vendorActionClass.IsEmpty());
        EXPECT_FALSE(settings.serveLoopActionName.IsEmpty());
        EXPECT_GT(settings.finishLeadTime, 0.0f);
        bool seen[3][2] = {};
        for (const Game::Attractions::ShopInteractionAnimEntry& e : settings.entries)
            if (e.ageGroup < 3 && e.gender < 2 && !e.names[Game::Attractions::ShopInteractionAnimEntry::kCounterStart].IsNull())
                seen[e.ageGroup][e.gender] = true;
        for (int age = 0; age < 3; ++age)
            for (int gender = 0; gender < 2; ++gender)
                EXPECT_TRUE(seen[age][gender]) << age << " " << gender;
        world.reset();
    });
}

#endif

namespace
{
// The script class's context: the services and resources of one world, as the game gives them.
class PathsWorldContext final : public ScriptContext, public ScriptResourceService
{
public:
    void* FindService(uint32_t typeId) override
    {
        if (typeId == ScriptResourceService::kTypeId)
            return static_cast<ScriptResourceService*>(this);
        return world ? world->GetServiceTable().Get(typeId) : nullptr;
    }
    ResourceSet* GetResourceSet() override { return world ? world->GetResourceContext() : nullptr; }
    World* world = nullptr;
};

// `paths` serving the context's world, as the script global "paths".
void BindPaths(Game::LuaScript::API::Paths& paths, PathsWorldContext& context, Kestro::Lua::lua_State* L)
{
    paths.Initialise(&context);
    paths.RegisterModule(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    Kestro::Lua::lua_createtable(L, 0, 1);
    LuaRef table;
    LuaRef::Pop(table, L);
    paths.BindModule(L, table, "paths");
    table.Push(L);
    Kestro::Lua::lua_getfield(L, -1, "paths");
    Kestro::Lua::lua_setglobal(L, "paths");
    Kestro::Lua::lua_settop(L, 0);
}
} // namespace

// The content's two path resources, read by api.paths: the standard path 2 to 8 wide and not a
// queue, the queue path 2 to 4 wide; each names its type, which reads back the same.
TEST_F(ParkFromContent, ThePathResourcesGiveTheStandardAndQueueTypes)
{
    RunAsMainTask(2, false, [this] {
        auto world = MakePark();
        PathsWorldContext context;
        context.world = world.get();
        Game::LuaScript::API::Paths paths;
        BindPaths(paths, context, script.L);
        EXPECT_EQ(script.Run("local function check(name, queue, lo, hi)\n"
                             "  local r = paths:GetPathResourceData(name)\n"
                             "  assert(type(r) == 'table', name)\n"
                             "  assert(r.bQueue == queue and r.nMinWidth == lo and r.nMaxWidth == hi,\n"
                             "         name .. ' ' .. tostring(r.bQueue) .. ' ' .. r.nMinWidth .. ' ' .. r.nMaxWidth)\n"
                             "  assert(type(r.sPathTypeName) == 'string' and #r.sPathTypeName > 0, name)\n"
                             "  assert(type(r.sPathMaterialName) == 'string' and type(r.bCanInheritMaterial) == 'boolean')\n"
                             "  local t = paths:GetPathTypeResourceData(r.sPathTypeName)\n"
                             "  assert(t.bQueue == queue and t.nMinWidth == lo and t.nMaxWidth == hi, r.sPathTypeName)\n"
                             "  return r\n"
                             "end\n"
                             "local s, q = check('StandardPath', false, 2, 8), check('QueuePath', true, 2, 4)\n"
                             "assert(s.sPathTypeName ~= q.sPathTypeName)\n"
                             "assert(select('#', paths:GetPathResourceData('NoSuchPath')) == 0)\n"
                             "assert(select('#', paths:GetPathResourceData()) == 0)"),
                  "");
        script.Run("paths = nil");
        Kestro::Lua::lua_gc(script.L, Kestro::Lua::LUA_GCCOLLECT, 0);
    });
}

// The ray pick over a committed network in the world's spatial database and a list that removes
// some of it and adds more: on random rays, horizontal ones included, the pick is the brute-force
// one over every committed part the list keeps and every part it adds whose box the ray crosses,
// and never a removed part.
TEST_F(ParkFromContent, TheRayPickSkipsTheListsRemovedPartsAndEqualsTheBruteForcePick)
{
    RunAsMainTask(2, false, [this] {
        using Game::LuaScript::API::PathPartPicking;
        using namespace Game::PathsLib;
        auto world = MakePark();
        const GameWorldManagers& m = world->Managers();
        m.pathSystem->SetTerrainServices(nullptr);
        const EntityID entity = Create(*world, "PathSystem", "PathSystem");
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        PathSystem* system = m.pathSystem->GetPathSystem(entity);
        ASSERT_NE(system, nullptr);
        // A 3 x 3 grid of separate parts, every other one raised by a metre.
        PathChangeListRef laid = m.pathSystem->CreateChangeList(entity);
        for (int i = 0; i < 9; ++i)
        {
            PathsTest::TestPartDesc d =
                PathsTest::RectanglePart(5.0f * float(i % 3), 5.0f * float(i / 3), 1.5f, 1.0f, float(i % 2));
            d.type = PathType();
            laid->AddPathPart(PathsTest::TestPathPart::Make(d), true);
        }
        ASSERT_TRUE(laid->CanCommit());
        laid->Do(Kestro::Undo::CompletionView());
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.0f));
        const std::vector<PathPartRef> committed = system->CommittedParts();
        ASSERT_EQ(committed.size(), 9u);

        // The list removes three committed parts and adds two between the rows.
        PathChangeListRef list = m.pathSystem->CreateChangeList(entity);
        for (size_t i : {size_t(0), size_t(4), size_t(7)})
            list->RemovePathPart(committed[i]);
        for (float x : {2.5f, 7.5f})
        {
            PathsTest::TestPartDesc d = PathsTest::RectanglePart(x, 2.5f, 1.0f, 1.0f, 0.5f);
            d.type = PathType();
            list->AddPathPart(PathsTest::TestPathPart::Make(d), true);
        }

        PathsWorldContext context;
        context.world = world.get();
        Game::LuaScript::API::Paths paths;
        BindPaths(paths, context, script.L);
        ::LuaScript::PushObject(script.L, list.Get());
        Kestro::Lua::lua_setglobal(script.L, "list");

        auto reference = [&](const fVector3& o, const fVector3& d, bool withList) {
            PathPartPicking::Best best;
            for (const PathPartRef& part : committed)
                if ((!withList || !list->RemovedParts().Contains(part.Get())) &&
                    PathPartPicking::SegmentCrossesBounds(*part->GetBounds(), o, d))
                    PathPartPicking::TestRay(part, o, d, best);
            if (withList)
                PathPartPicking::TestAddedParts(*list, o, d, best);
            return best.part;
        };
        auto vec = [](const fVector3& v) {
            char text[96];
            std::snprintf(text, sizeof(text), "vector3(%.9g, %.9g, %.9g)", v.X(), v.Y(), v.Z());
            return std::string(text);
        };
        ASSERT_EQ(script.Run("local V = Vector3 or require('Vector3')\n"
                             "vector3 = function(x, y, z) return V:new(x, y, z) end"),
                  "");

        std::mt19937 rng(1139);
        std::uniform_real_distribution<float> across(-3.0f, 13.0f), up(0.5f, 8.0f), unit(-1.0f, 1.0f);
        int picked = 0, removedUnder = 0;
        for (int n = 0; n < 300; ++n)
        {
            fVector3 o, d;
            if (n % 4 == 3)
            {
                // Horizontal, through the part heights.
                o = fVector3(across(rng), float(n % 3) * 0.5f, across(rng), 0.0f);
                d = fVector3(unit(rng), 0.0f, unit(rng), 0.0f);
            }
            else
            {
                o = fVector3(across(rng), up(rng), across(rng), 0.0f);
                const fVector3 target(across(rng), 0.0f, across(rng), 0.0f);
                d = fVector3(target.X() - o.X(), target.Y() - o.Y(), target.Z() - o.Z(), 0.0f);
            }
            const PathPartRef without = reference(o, d, false);
            for (bool withList : {false, true})
            {
                const PathPartRef want = withList ? reference(o, d, true) : without;
                picked += want ? 1 : 0;
                removedUnder += withList && without && list->RemovedParts().Contains(without.Get()) ? 1 : 0;
                Game::LuaScript::API::PathsScript::PushPart(script.L, want.Get());
                Kestro::Lua::lua_setglobal(script.L, "want");
                const std::string code =
                    "local got = paths:GetPathPartFromRay(" + vec(o) + ", " + vec(d) + (withList ? ", list" : "") +
                    ")\n" +
                    "assert((got == nil) == (want == nil) and (got == nil or got == want),\n"
                    "       tostring(got and got:Centre()) .. ' ' .. tostring(want and want:Centre()))\n" +
                    (withList ? "for _, r in ipairs(list:GetRemovedPathParts()) do assert(got ~= r) end" : "");
                ASSERT_EQ(script.Run(code.c_str()), "") << n << " " << withList << " " << vec(o) << " " << vec(d);
            }
        }
        // The rays reach parts, and some that a removed part would have caught.
        EXPECT_GT(picked, 60);
        EXPECT_GT(removedUnder, 5);
        script.Run("list, want, paths, vector3 = nil, nil, nil, nil");
        Kestro::Lua::lua_gc(script.L, Kestro::Lua::LUA_GCCOLLECT, 0);
    });
}
