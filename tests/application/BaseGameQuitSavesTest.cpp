// A quit request hands the save system's autosave settings to the configuration before the
// configuration's user files are written.
#include "UserConfigFixture.h"

#include "application/BaseGame.h"
#include "application/UserDataFolders.h"
#include "application/fConfigManager.h"
#include "application/players/PlayerManager.h"
#include "data/save/SaveSystem.h"

#include "data/save/SaveRequest.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fPath.h"

#include <string>
#include <vector>

namespace
{
// A bare game without player manager or run loop; the tests call Load and RequestQuit on it
// directly.
class QuitGame final : public BaseGame
{
public:
    QuitGame() : BaseGame(fArray<fStringA>()) {}
    void* GetGameServices() override { return nullptr; }
};

class ParkTypes final : public SaveSystemHost
{
public:
    // Save types are numbered from 1 here: with a count of 1, index 1 answers "park" and index 0
    // answers null. That is why the first test asks for GetAutosaveInterval(1).
    uint32_t GetSaveTypeCount() override { return 1; }
    const char* GetSaveTypeName(uint32_t index) override { return index == 1 ? "park" : nullptr; }
    bool AreAllHandlersRequired(int32_t) override { return false; }
    void OnSaveStarted(int32_t) override {}
    void OnAllSavesFinished() override {}
};

// Gives the save system a configuration and nothing else: there is no current player and listeners
// are dropped, so only the autosave settings are in play. It holds a reference, so the
// configuration must outlive it.
class ConfigOnly final : public SaveSystemApplication
{
public:
    explicit ConfigOnly(fConfigManager& c) : config(c) {}
    void AddPlayerListener(SavePlayerListener*) override {}
    void RemovePlayerListener(SavePlayerListener*) override {}
    void AddPlatformListener(SavePlatformListener*) override {}
    void RemovePlatformListener(SavePlatformListener*) override {}
    SaveUser* GetCurrentPlayer() override { return nullptr; }
    fConfigManager* GetConfigManager() override { return &config; }
    fStringA GetUserDataFolder() override { return fStringA(); }
    fConfigManager& config;
};

class BaseGameQuitSaves : public UserConfigTest
{
protected:
    void SetUp() override
    {
        // The first test follows these values: the interval 120.5 must reach the save system, and
        // the name and count must come back out in the user file.
        SetUpFolders("QuitTest", "<Save><Autosave><SaveType><Name>park</Name><Interval>120.5</Interval>"
                                 "<Count>3</Count></SaveType></Autosave></Save>");
    }
};
} // namespace

TEST_F(BaseGameQuitSaves, AQuitWritesTheAutosaveSettingsIntoTheUserConfiguration)
{
    QuitGame game;
    // Loaded before the save system is built, because the save system gets its autosave settings
    // from this configuration.
    game.GetConfigManager().Load();
    ParkTypes host;
    ConfigOnly app(game.GetConfigManager());
    SaveSystem saves(&host, nullptr, &app);
    // Checks the way in before the way out: if the interval had not been read, the file contents
    // below would prove nothing about the hand-over.
    ASSERT_FLOAT_EQ(saves.GetAutosaveInterval(1), 120.5f);
    game.SetSaveSystem(&saves);
    game.RequestQuit();
    const std::string written = UserFile("Save");
    EXPECT_NE(written.find("<Name>park</Name>"), std::string::npos) << written;
    EXPECT_NE(written.find("<Count>3</Count>"), std::string::npos) << written;
    // Locals are destroyed in reverse order, so the save system goes before the game; clearing the
    // pointer keeps the game from holding a dead one.
    game.SetSaveSystem(nullptr);
}

TEST_F(BaseGameQuitSaves, AQuitWithoutASaveSystemStillWritesTheConfiguration)
{
    QuitGame game;
    game.GetConfigManager().Load();
    game.RequestQuit();
    EXPECT_EQ(game.QuitState(), 1u);
    EXPECT_FALSE(UserFile("Save").empty());
}

// A timed quit asks again on every frame after its time: the configuration is written once.
TEST_F(BaseGameQuitSaves, RepeatedQuitRequestsWriteTheConfigurationOnce)
{
    QuitGame game;
    game.GetConfigManager().Load();
    game.RequestQuit();
    ASSERT_FALSE(UserFile("Save").empty());
    // With the first file removed, a second write would show up as a file that exists again.
    RemoveUserFile("Save");
    for (int frame = 0; frame < 3; ++frame)
        game.RequestQuit();
    EXPECT_EQ(game.QuitState(), 1u);
    EXPECT_TRUE(UserFile("Save").empty());
}

namespace
{
class PlayersGame final : public BaseGame
{
public:
    // These tests never enter the run loop, so the player manager is created here and owned by
    // this class.
    PlayersGame() : BaseGame(fArray<fStringA>()) { m_playerManager = new PlayerManager(); }
    ~PlayersGame() override
    {
        // This body runs before the base destructor, which therefore finds a null pointer and not
        // a deleted manager.
        delete m_playerManager;
        m_playerManager = nullptr;
    }
    void* GetGameServices() override { return nullptr; }
};
} // namespace

TEST_F(BaseGameQuitSaves, TheSaveSystemsUsersAreTheApplicationsPlayers)
{
    PlayersGame game;
    game.GetConfigManager().Load();
    PlayerManager& players = *game.GetPlayerManager();
    PlayerHandle owner = players.RequestSignInGameOwner(0);
    ParkTypes host;
    SaveSystemApplication* app = game.GetSaveSystemApplication();
    EXPECT_EQ(app->GetConfigManager(), &game.GetConfigManager());
    EXPECT_EQ(app->GetUserDataFolder(), UserDataFolders::GetFolder(UserDataFolders::kApplication));
    {
        // The inner scope ends the save system while the game and its players still live, which
        // the sign-in after the block depends on.
        SaveSystem saves(&host, nullptr, app);
        EXPECT_EQ(saves.GetUserCount(), 0u);
        players.Update(0.f, 0.f);  // the owner signed in before the save system listened
        EXPECT_EQ(saves.GetUserCount(), 1u);
        EXPECT_FALSE(saves.IsUserDisabled(owner.Get()));
        // Unlike the owner, this player signs in while the save system listens, so the count rises
        // from 1 to 2 without another Update.
        PlayerHandle second = players.RequestSignIn(1);
        EXPECT_EQ(saves.GetUserCount(), 2u);

        // New requests belong to the active player.
        EXPECT_FALSE(saves.NewRequest().user);
        players.SetActivePlayer(owner.Get());
        EXPECT_EQ(saves.NewRequest().user.Get(), owner.Get());
        players.SignOutPlayer(second.Get());
        // Signing out disables the user in the save system; the check goes through the handle,
        // which still refers to the player.
        EXPECT_TRUE(saves.IsUserDisabled(second.Get()));
    }
    // The save system gone, the player manager tells nothing to it.
    PlayerHandle later = players.RequestSignIn(2);
    EXPECT_TRUE(players.IsSignedIn(later.Get()));
    players.SetActivePlayer(nullptr);
}

// The saved-games folder gaining or losing an entry is the storage-changed event (kind 3): the
// save system drops its local lists, and the next listing finds the new save at once instead of
// after the lists' five seconds.
TEST_F(BaseGameQuitSaves, AChangedSaveFolderInvalidatesTheSaveLists)
{
    // Collects one listing: Add receives each save and End marks a complete answer, so ends
    // staying at 0 means the list was not ready. A null custom name is kept as an empty string.
    struct Names final : SaveListReceiver
    {
        void Add(const LuaSaveRequest& token) override { names.push_back(token.customName.CStr() ? token.customName.CStr() : ""); }
        void End() override { ++ends; }
        std::vector<std::string> names;
        int ends = 0;
    };
    PlayersGame game;
    game.GetConfigManager().Load();
    PlayerManager& players = *game.GetPlayerManager();
    PlayerHandle owner = players.RequestSignInGameOwner(0);
    players.SetActivePlayer(owner.Get());
    ParkTypes host;
    fStringA save;
    fPathCombine(save, UserDataFolders::GetFolder(UserDataFolders::kApplication), fStringA("0000ABCD_park-Later"), 0);
    // A folder left by an earlier run would make the first listing non-empty, and creating it
    // again would not change the parent folder.
    fFileIO::DeleteDirectoryTree(save);
    {
        SaveSystem saves(&host, nullptr, game.GetSaveSystemApplication());
        players.Update(0.f, 0.f);
        Names first;
        // This call only starts the listing, Update carries it out, and the second call delivers
        // it. Both use the same receiver, so ends == 1 shows that the first call delivered
        // nothing.
        saves.GetExistingSaves(owner.Get(), SaveLocationLocal, first);
        saves.Update(0.0f);
        saves.GetExistingSaves(owner.Get(), SaveLocationLocal, first);
        ASSERT_EQ(first.ends, 1);
        EXPECT_TRUE(first.names.empty());
        game.SaveStorageStep(0.0f);  // the first look only notes the folder

        ASSERT_TRUE(fFileIO::CreateDirectoryTree(save));
        {
            // A save is listed once it holds its parts.
            fStringA part;
            fPathCombine(part, save, fStringA("fsave_park"), 0);
            fFile file(part, FileOpenWrite | FileOpenCreate, 4096);
            ASSERT_TRUE(file.IsOpen());
            ASSERT_EQ(file.Write("p", 1), 1);
            // The file is closed before the next storage step, so the save is complete by the time
            // a listing can look at it.
            ASSERT_TRUE(file.Close());
        }
        game.SaveStorageStep(0.5f);  // not yet a second since the last look
        Names cached;
        saves.GetExistingSaves(owner.Get(), SaveLocationLocal, cached);
        EXPECT_EQ(cached.ends, 1);
        EXPECT_TRUE(cached.names.empty()) << "the lists stay cached without the event";
        // The steps add up: 0.5 + 0.6 = 1.1 seconds passes the one-second mark, so the folder is
        // looked at again and the new entry is noticed.
        game.SaveStorageStep(0.6f);
        Names fresh;
        saves.GetExistingSaves(owner.Get(), SaveLocationLocal, fresh);
        EXPECT_EQ(fresh.ends, 0) << "the event dropped the lists: a listing starts";
        saves.Update(0.0f);
        saves.GetExistingSaves(owner.Get(), SaveLocationLocal, fresh);
        ASSERT_EQ(fresh.ends, 1);
        // The listed name is the part of the folder name "0000ABCD_park-Later" after the dash.
        EXPECT_EQ(fresh.names, (std::vector<std::string>{"Later"}));
    }
    fFileIO::DeleteDirectoryTree(save);
    // The active player is cleared while the manager and the owner's handle are both still alive.
    players.SetActivePlayer(nullptr);
}
