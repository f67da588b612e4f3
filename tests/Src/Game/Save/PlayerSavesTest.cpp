// Player saves with the content's own "GameDatabase" module and real players: a ready player's
// data goes through the save system's "player" type and comes back; settings belong to user 0's
// first ready player and to no other user; the active player's departure clears the save
// manager's flag.
#include "Src/Game/Save/SaveManager.h"
#include "application/players/PlayerManager.h"
#include "core/files/FilesTestFixture.h"
#include "data/save/SavePlayerListeners.h"
#include "data/save/SaveSystem.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "script/host/LuaManagerFixture.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

using namespace Kestro::Lua;

namespace
{
class FourUsers final : public PlayerUserSource
{
public:
    uint32_t UserCount() override { return 4; }
    PlayerProfile* CreateProfile(uint32_t) override { return new PlayerProfile(); }
};

// The application as the save system sees it, over a real player manager.
class PlayersApplication final : public SaveSystemApplication
{
public:
    explicit PlayersApplication(PlayerManager& p) : players(p), listeners(p) {}
    void AddPlayerListener(SavePlayerListener* l) override { listeners.Add(l); }
    void RemovePlayerListener(SavePlayerListener* l) override { listeners.Remove(l); }
    void AddPlatformListener(SavePlatformListener*) override {}
    void RemovePlatformListener(SavePlatformListener*) override {}
    SaveUser* GetCurrentPlayer() override { return players.GetActivePlayer(); }
    fConfigManager* GetConfigManager() override { return nullptr; }
    fStringA GetUserDataFolder() override { return fStringA("\\Scratch\\User\\"); }
    PlayerManager& players;
    SavePlayerListeners listeners;
};

struct PlayerSaveFinished final : SaveOperationListener
{
    void OnOperationFailed(int32_t id, int32_t, const SaveSystemRequest&) override { done = id, ok = false; }
    void OnOperationSucceeded(int32_t id, const SaveSystemRequest& r) override
    {
        done = id, ok = true;
        if (r.descriptor)
            descriptor = r.descriptor;
    }
    int32_t done = 0;
    bool ok = false;
    SaveDescHandle descriptor;
};

class PlayerSaves : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/kestro_playersaves_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        native = folder;
        ASSERT_EQ(mkdir((native + "/User").c_str(), 0755), 0);
        // The file system takes its mounts from the first caller only: ours comes before the
        // script manager's, or "\\Scratch" would be the host's root folder.
        ASSERT_EQ(fFileIO::GetUseCount(), 0u);
        mounts = new TempMountConfig(native);
        fFileIO::Initialise(mounts);
        LuaManagerTest::SetUp();
        // The content's module, as the main script's state knows it.
        std::ifstream in(std::string(KESTRO_TESTS_DIR) + "/../content/startup/scripts/GameDatabase.lua");
        std::stringstream text;
        text << in.rdbuf();
        const std::string chunk = text.str();
        ASSERT_FALSE(chunk.empty());
        ASSERT_EQ(luaL_loadbufferx(L, chunk.data(), chunk.size(), "=GameDatabase", nullptr), LUA_OK);
        lua_call(L, 0, 1);
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaded");
        lua_pushvalue(L, -3);
        lua_setfield(L, -2, "gamedatabase");
        lua_pop(L, 3);
    }
    void TearDown() override
    {
        LuaManagerTest::TearDown();
        fFileIO::Shutdown();
        delete mounts;
        ASSERT_EQ(system(("rm -rf '" + native + "'").c_str()), 0);
    }
    // Requests the operation and advances the save manager until it is told.
    bool RunSave(SaveManager& manager, PlayerSaveFinished& finished, SaveRequestType kind, Player* player,
                 const SaveDescHandle& descriptor = SaveDescHandle())
    {
        SaveSystem* saves = manager.GetSaveSystem();
        SaveSystem::Request request = saves->NewRequest();
        request.kind = kind;
        request.saveType = saves->FindSaveType("player");
        request.user = SaveUserRef(player);
        request.descriptor = descriptor;
        request.customName = fStringA("Profile");
        int32_t id = 0;
        if (saves->RequestOperation(request, id) != SaveSystem::None || id == 0)
            return false;
        for (int frame = 0; frame < 50 && finished.done != id; ++frame)
            manager.Advance(0.1f);
        return finished.done == id && finished.ok;
    }
    // Runs a chunk with `key` set to the number.
    std::string RunWithKey(uint32_t key, const char* code)
    {
        lua_pushinteger(L, key);
        lua_setglobal(L, "key");
        return Run(code);
    }
    std::string native;
    TempMountConfig* mounts = nullptr;
};
} // namespace

TEST_F(PlayerSaves, AReadyPlayersDataRoundTripsThroughTheContentsGameDatabase)
{
    PlayerManager players(new FourUsers());
    PlayerManager* playerManager = &players;
    PlayerManagerPlayers list(&playerManager);
    PlayersApplication app(players);
    PlayerHandle first = players.RequestSignIn(0), second = players.RequestSignIn(1);
    players.SetActivePlayer(first.Get());
    SaveManager manager(&list, Kestro::LuaManager::MainStateHolder());
    manager.Init(&app, &players);
    PlayerSaveFinished finished;
    manager.GetSaveSystem()->AddListener(&finished);
    players.Update(0.f, 0.f);  // the save system hears of both players

    GameDatabaseCalls& db = manager.Database();
    const uint32_t key = db.GetPlayerKey(first.Get());
    EXPECT_NE(key, 0u);
    EXPECT_EQ(db.GetPlayerKey(first.Get()), key) << "a player keeps its key";
    EXPECT_NE(db.GetPlayerKey(second.Get()), key);
    ASSERT_EQ(RunWithKey(key, "local p = package.loaded.gamedatabase.Player(key)\n"
                              "p.money = 1234 p.name = 'Ann' p.rides = { 'Comet', 'Swing' }"),
              "");
    ASSERT_TRUE(RunSave(manager, finished, SaveRequestType::Save, first.Get()));
    ASSERT_TRUE(finished.descriptor);

    // Forgotten, then loaded back from the save.
    ASSERT_EQ(Run("package.loaded.gamedatabase.players = {}"), "");
    ASSERT_TRUE(RunSave(manager, finished, SaveRequestType::Load, first.Get(), finished.descriptor));
    EXPECT_EQ(RunWithKey(key, "local p = package.loaded.gamedatabase.players[key]\n"
                              "assert(p.money == 1234 and p.name == 'Ann' and p.rides[2] == 'Swing')"),
              "");

    // A player that is no longer ready saves nothing.
    fMemoryStream none;
    players.SignOutPlayer(second.Get());
    EXPECT_FALSE(manager.GetPlayerData()->Save(second.Get(), SaveSystemRequest(), none));
    EXPECT_EQ(none.GetSize(), 0u);
    manager.GetSaveSystem()->RemoveListener(&finished);
    manager.Shutdown();
    players.SetActivePlayer(nullptr);
}

TEST_F(PlayerSaves, SettingsBelongToUserZerosFirstReadyPlayerAndToNoOtherUser)
{
    PlayerManager players(new FourUsers());
    PlayerManager* playerManager = &players;
    PlayerManagerPlayers list(&playerManager);
    PlayerHandle first = players.RequestSignIn(2), second = players.RequestSignIn(0);
    players.SetActivePlayer(second.Get());
    SaveManager manager(&list, Kestro::LuaManager::MainStateHolder());
    manager.Init(nullptr, &players);
    players.Update(0.f, 0.f);  // the manager's listener hears from now on
    ASSERT_EQ(players.GetSettingsProvider(), &manager);
    EXPECT_TRUE(manager.HasActivePlayer());

    // User 0's player is the first ready one in the manager's order, whatever its own user.
    PlayerSettingsProvider* provider = players.GetSettingsProvider();
    const uint32_t key = manager.Database().GetPlayerKey(first.Get());
    ASSERT_EQ(RunWithKey(key, "package.loaded.gamedatabase.SavePlayerSettingsToTable(key).music = 0.25"), "");
    fMemoryStream stream;
    LuaRef saved;
    ASSERT_TRUE(provider->SavePlayerSettings(0, stream, saved));
    fMemoryStream other;
    LuaRef none;
    EXPECT_FALSE(provider->SavePlayerSettings(1, other, none));
    EXPECT_EQ(other.GetSize(), 0u);

    fMemoryStream in(stream.GetConstData(), stream.GetSize());
    LuaRef loaded;
    ASSERT_TRUE(provider->LoadPlayerSettings(0, in, loaded));
    loaded.Push(L);
    lua_setglobal(L, "settings");
    EXPECT_EQ(RunWithKey(key, "assert(settings.key == key and settings.music == 0.25)"), "");
    fMemoryStream in1(stream.GetConstData(), stream.GetSize());
    LuaRef nothing;
    EXPECT_FALSE(provider->LoadPlayerSettings(1, in1, nothing));
    EXPECT_TRUE(nothing.IsNil());

    // The first player signs out: user 0 is the next ready player. The active player leaving
    // clears the flag.
    players.SignOutPlayer(first.Get());
    fMemoryStream next;
    LuaRef nextTable;
    ASSERT_TRUE(provider->SavePlayerSettings(0, next, nextTable));
    nextTable.Push(L);
    lua_setglobal(L, "settings");
    EXPECT_EQ(RunWithKey(manager.Database().GetPlayerKey(second.Get()), "assert(settings.key == key)"), "");
    EXPECT_TRUE(manager.HasActivePlayer());
    players.SignOutPlayer(second.Get());
    EXPECT_FALSE(manager.HasActivePlayer());
    manager.Shutdown();
    EXPECT_EQ(players.GetSettingsProvider(), nullptr);
}
