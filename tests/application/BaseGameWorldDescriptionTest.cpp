// A world of a packed description, end to end in the application's own run loop (a child process
// in a fresh folder): the description comes with the start-up content, the application makes the
// world, the loader mounts the world's archive as its overlay, waits for the loading screen that
// the description asks for, creates both entity lists through the prefab manager (a prefab packed
// in the world's archive, compiled with a first world's prefab manager, and names no archive
// holds; the prefab's script module lies in the world's archive too, and the entity's build finds
// it there although the world is not the active one), runs the world script's Load coroutine from
// the world's own archive over three frames, and the world unloads (its script's Unload included)
// before the quit.
#include "application/BaseGame.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "kestro/src/core/content/ContentPath.h"
#include "data/prefab/PrefabCompileContext.h"
#include "data/prefab/PrefabManager.h"
#include "data/spec/SpecBlobBuilder.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "tests/application/ScenarioApplication.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"
#include "tools/kestro_archive/ArchiveDescriptionFile.h"
#include "tools/kestro_archive/SpecBlobPacking.h"
#include "tools/kestro_archive/WorldDescriptionWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// A guard against a load that never ends, far beyond what the steps need.
constexpr uint32_t kLastFrame = 3000;

// The world's own archive: a text, the world script, whose Load records the frames it spans, and
// the module of the prefab "Sky", whose GetRoot counts its calls.
const char kOverlay[] = R"({
  "types": [{"id": "text", "category": "VELK", "name": "Text", "extension": "txt", "version": 1},
            {"id": "lua", "category": "VELK", "name": "LuaModule", "extension": "lua", "version": 6}],
  "entries": [{"name": "greeting", "type": "text"}, {"name": "Worlds.Lakeside", "type": "lua"},
              {"name": "Prefabs.Sky", "type": "lua"}],
  "parts": [{"name": "main",
    "blocks": [{"entry": "greeting", "data": [{"u16": [32768]}]},
               {"entry": "Worlds.Lakeside", "data": [{"luaModuleRecord": {"name": "Worlds.Lakeside", "chunkFile": "lakeside.lua"}}]},
               {"entry": "Prefabs.Sky", "data": [{"luaModuleRecord": {"name": "Prefabs.Sky", "chunkFile": "sky.lua"}}]}],
    "groups": [{"entry": "Worlds.Lakeside", "chunks": [{"parameter": 0,
      "data": [{"luaModuleContents": {"name": "Worlds.Lakeside", "chunkFile": "lakeside.lua"}}]}]},
               {"entry": "Prefabs.Sky", "chunks": [{"parameter": 0,
      "data": [{"luaModuleContents": {"name": "Prefabs.Sky", "chunkFile": "sky.lua"}}]}]}]}]})";

const char kSkyModule[] = R"(
return {GetRoot = function()
    SkyRoots = (SkyRoots or 0) + 1
    return {}
end}
)";

// A global number of the main script state, -1 when it is not a number.
int64_t GlobalNumber(const char* name)
{
    Kestro::Lua::lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    Kestro::Lua::lua_getglobal(L, name);
    const int64_t value = Kestro::Lua::lua_isnumber(L, -1) ? int64_t(Kestro::Lua::lua_tointeger(L, -1)) : -1;
    Kestro::Lua::lua_pop(L, 1);
    return value;
}

const char kWorldScript[] = R"(
WorldLog = {}
local Lakeside = {}
function Lakeside:Load(loader)
    WorldLog[#WorldLog + 1] = "load " .. loader:GetWorldName() .. " " .. tostring(self == Lakeside)
    coroutine.yield()
    WorldLog[#WorldLog + 1] = "resumed"
    coroutine.yield()
    WorldLog[#WorldLog + 1] = "loaded"
end
function Lakeside:Unload()
    WorldLog[#WorldLog + 1] = "unload"
end
return Lakeside
)";

// The script log's entries joined with '|'.
std::string WorldLog()
{
    Kestro::Lua::lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    std::string log;
    Kestro::Lua::lua_getglobal(L, "WorldLog");
    for (Kestro::Lua::lua_Integer i = 1; Kestro::Lua::lua_type(L, -1) == Kestro::Lua::LUA_TTABLE; ++i)
    {
        if (Kestro::Lua::lua_rawgeti(L, -1, i) != Kestro::Lua::LUA_TSTRING)
        {
            Kestro::Lua::lua_pop(L, 1);
            break;
        }
        log += std::string(log.empty() ? "" : "|") + Kestro::Lua::lua_tostring(L, -1);
        Kestro::Lua::lua_pop(L, 1);
    }
    Kestro::Lua::lua_pop(L, 1);
    return log;
}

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
    bool packed = false;
    uint32_t prefabInstances = 0;
    int64_t skyRoots = -1;
    bool modulesFromApplication = false;
    std::vector<std::string> logs;

private:
    void Drive()
    {
        WorldManager& worlds = *GetWorldManager();
        if (FrameCounter() >= kLastFrame)
        {
            RequestQuit();
            return;
        }
        // The script's log as the frame before left it, each time it changed.
        const std::string log = WorldLog();
        if (!log.empty() && (logs.empty() || logs.back() != log))
            logs.push_back(log);
        if (!worlds.IsIdle())
            return;
        if (!m_builderRequested)
        {
            m_builderRequested = worlds.LoadWorld(fStringA("Builder"));
            return;
        }
        if (World* builder = worlds.FindWorld(fStringA("Builder")))
        {
            // The world's archive, with "Sky" compiled against the first world's prefab manager.
            packed = WriteWorldArchive(*builder->GetPrefabManager());
            worlds.UnloadWorld(builder);
            return;
        }
        if (!m_requested)
        {
            if (!worlds.IsEmpty())
                return;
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
            // Entities built from a prefab are its instances; ids come from the shared counter.
            for (EntityID id = 1; id <= 64; ++id)
                prefabInstances += world->GetPrefabManager()->HasInstance(id) ? 1 : 0;
            skyRoots = GlobalNumber("SkyRoots");
            // The build's module scope has ended: the inactive world lent its content only for it.
            modulesFromApplication = Kestro::LuaManager::MainStateHolder()->SymbolSource() ==
                                     static_cast<ResourceProvider*>(GetResourceContext());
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
    static bool WriteWorldArchive(Prefabs::PrefabManager& prefabs)
    {
        ArchiveWriter::ArchiveDesc overlay;
        std::string error;
        if (!ArchiveWriter::ParseDescription(kOverlay, ".", overlay, &error))
            return false;
        // An entity without components, whose module (packed above) gives its definition table.
        LuaRef definition;
        LuaRef::NewTable(definition, Kestro::LuaManager::MainStateHolder()->State());
        PrefabCompileContext context(prefabs, prefabs.ValueTypes(), prefabs.PropertyCompiler(), definition, fStringA("Root"));
        SpecBlobBuilder blob;
        fStringA compileError;
        const bool compiled = context.CompileForResource(blob, "Prefabs.Sky", compileError);
        if (compiled)
            ArchiveWriter::AddPrefab(overlay, overlay.parts[overlay.mainPart], "Sky", blob);
        else
            fprintf(stderr, "prefab: %s\n", compileError.CStr());
        blob.Release();
        ArchiveWriter::ArchiveFiles files;
        return compiled && ArchiveWriter::Build(overlay, files, nullptr, &error) &&
               ArchiveWriter::WriteFiles(files, "win64/ovldata/worlds/lakeside");
    }

    bool m_builderRequested = false;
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
    lakeside.scriptModule = "Worlds.Lakeside";
    WorldDescriptionWriter::World builder;
    builder.name = "Builder";
    // The start-up content: both descriptions.
    WriteArchive("worlds/descriptions", WorldDescriptionWriter::WorldArchive({lakeside, builder}));
    FILE* f = fopen("lakeside.lua", "wb");
    CHILD_CHECK(f && fputs(kWorldScript, f) >= 0 && fclose(f) == 0, 82);
    f = fopen("sky.lua", "wb");
    CHILD_CHECK(f && fputs(kSkyModule, f) >= 0 && fclose(f) == 0, 83);

    fEngineStartDesc().startupContentFolders = kStartupFolders;
    fEngineStartDesc().startupContentFolderCount = 1;
    EngineCore::Start();
    {
        auto* game = new DescribedWorldsGame(fArray<fStringA>());
        game->RunLoop();
        CHILD_CHECK(game->packed, 9);
        CHILD_CHECK(game->available, 10);
        CHILD_CHECK(game->loaded && game->state == kWorldInactive, 11);
        CHILD_CHECK(game->screen.begun == std::vector<int32_t>{0} && game->screen.queries > 3, 12);
        CHILD_CHECK(game->overlays == 1, 13);
        CHILD_CHECK(game->greetingInWorld && !game->greetingInApplication, 14);
        CHILD_CHECK(game->entities == 3, 15);
        // "Sky" was built from its packed prefab; "Gate" and "Fence" name none.
        CHILD_CHECK(game->prefabInstances == 1, 18);
        // Its definition came from its module in the world's archive, required in the main state.
        CHILD_CHECK(game->skyRoots == 1, 19);
        CHILD_CHECK(game->modulesFromApplication, 20);
        CHILD_CHECK(game->unloaded && game->FrameCounter() < kLastFrame, 16);
        // One resume per frame: Load spans three frames, then Unload runs as the world goes.
        const std::vector<std::string> logs{"load Lakeside true", "load Lakeside true|resumed",
                                            "load Lakeside true|resumed|loaded",
                                            "load Lakeside true|resumed|loaded|unload"};
        for (const std::string& log : game->logs)
            fprintf(stderr, "log: %s\n", log.c_str());
        CHILD_CHECK(game->logs == logs, 17);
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
