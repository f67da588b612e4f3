// A world of a packed description, end to end in the application's own run loop (a child process
// in a fresh folder): the description comes with the start-up content, the application makes the
// world, the loader mounts the world's archive as its overlay, waits for the loading screen that
// the description asks for, creates both entity lists through the prefab manager, and the world
// unloads before the quit.
#include "application/BaseGame.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "kestro/src/core/content/ContentPath.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "tests/application/ScenarioApplication.h"
#include "tools/kestro_archive/WorldDescriptionWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
constexpr uint32_t kLastFrame = 400;

void WriteArchive(const std::string& relative, const ArchiveWriter::ArchiveDesc& desc)
{
    ArchiveWriter::ArchiveFiles files;
    std::string error;
    CHILD_CHECK(ArchiveWriter::Build(desc, files, nullptr, &error), 80);
    CHILD_CHECK(ArchiveWriter::WriteFiles(files, "win64/ovldata/" + relative), 81);
}

// A loading screen that is ready once asked often enough.
class LoadingScreen final : public WorldLoadPresentation
{
public:
    void Begin(int32_t value) override { begun.push_back(value); }
    bool IsReady() override { return ++queries > 3; }
    std::vector<int32_t> begun;
    int queries = 0;
};

class DescribedWorldsGame final : public BaseGame
{
public:
    explicit DescribedWorldsGame(const fArray<fStringA>& arguments) : BaseGame(arguments) {}
    void* GetGameServices() override { return nullptr; }

    void UpdateGameSpeed(float step, int64_t* stepNs) override
    {
        if (QuitState() == 0)
            Drive();
        BaseGame::UpdateGameSpeed(step, stepNs);
    }

    LoadingScreen screen;
    bool available = false;
    bool loaded = false;
    uint32_t state = ~0u;
    uint64_t overlays = 0;
    bool greetingInWorld = false;
    bool greetingInApplication = true;
    uint64_t entities = 0;
    bool unloaded = false;

private:
    void Drive()
    {
        WorldManager& worlds = *GetWorldManager();
        if (FrameCounter() >= kLastFrame)
        {
            RequestQuit();
            return;
        }
        if (!worlds.IsIdle())
            return;
        if (!m_requested)
        {
            available = IsWorldAvailable("Lakeside");
            m_requested = worlds.LoadWorld(fStringA("Lakeside"), &screen);
            return;
        }
        World* world = worlds.FindWorld(fStringA("Lakeside"));
        if (world && !loaded)
        {
            loaded = true;
            state = world->State();
            overlays = world->OverlayIdList().Count();
            greetingInWorld = Resolves(world->GetResourceContext());
            greetingInApplication = Resolves(GetResourceContext());
            entities = world->GetEntityManager()->EntityCount();
            worlds.UnloadWorld(world);
            return;
        }
        if (loaded && worlds.IsEmpty())
        {
            unloaded = true;
            RequestQuit();
        }
    }
    static bool Resolves(ResourceContext* context)
    {
        ResourceReference greeting(fStringA("greeting:txt"), context);
        return greeting.Data() != nullptr;
    }
    bool m_requested = false;
};

const char* const kStartupFolders[] = {"ovldata\\worlds\\descriptions"};

void RunDescribedWorld()
{
    for (const char* folder : {"win64", "win64/ovldata", "win64/ovldata/worlds"})
        mkdir(folder, 0755);
    WorldDescriptionWriter::World lakeside;
    lakeside.name = "Lakeside";
    lakeside.flags = WorldDescriptionWriter::World::kWaitForPresentation;
    lakeside.archives = {"ovldata\\worlds\\lakeside"};
    lakeside.entitiesA = {"Sky"};
    lakeside.entitiesB = {"Gate", "Fence"};
    WriteArchive("worlds/descriptions", WorldDescriptionWriter::WorldArchive({lakeside}));
    // The world's own archive: one (empty) text.
    ArchiveWriter::ArchiveDesc overlay;
    overlay.types.push_back({"VELK", "Text", "txt", 1});
    overlay.entries.push_back({"greeting", 0});
    overlay.parts.push_back({});
    overlay.parts[0].name = "main";
    overlay.parts[0].blocks.push_back({{0, 0x80}, 16, 0, {}});
    overlay.parts[0].links.push_back({0, 0, 0});
    WriteArchive("worlds/lakeside", overlay);

    fEngineStartDesc().startupContentFolders = kStartupFolders;
    fEngineStartDesc().startupContentFolderCount = 1;
    EngineCore::Start();
    {
        auto* game = new DescribedWorldsGame(fArray<fStringA>());
        game->RunLoop();
        CHILD_CHECK(game->available, 10);
        CHILD_CHECK(game->loaded && game->state == kWorldInactive, 11);
        CHILD_CHECK(game->screen.begun == std::vector<int32_t>{0} && game->screen.queries > 3, 12);
        CHILD_CHECK(game->overlays == 1, 13);
        CHILD_CHECK(game->greetingInWorld && !game->greetingInApplication, 14);
        CHILD_CHECK(game->entities == 3, 15);
        CHILD_CHECK(game->unloaded && game->FrameCounter() < kLastFrame, 16);
        delete game;
    }
    EngineCore::Shutdown();
}

class BaseGameWorldDescription : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
} // namespace

TEST_F(BaseGameWorldDescription, AWorldOfAPackedDescriptionLoadsItsOverlayAndEntityListsInTheRunLoop)
{
    CommandLine::SetInteractive(false);
    EXPECT_EXIT(RunScenarioProgram(&RunDescribedWorld, "BaseGameWorldDescriptionTest", 128u << 20),
                ::testing::ExitedWithCode(0), "");
}
