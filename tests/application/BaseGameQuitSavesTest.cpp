// A quit request hands the save system's autosave settings to the configuration before the
// configuration's user files are written.
#include "application/BaseGame.h"
#include "application/UserDataFolders.h"
#include "application/fConfigManager.h"
#include "data/save/SaveSystem.h"
#include "kestro/src/core/files/fFileIO.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class QuitGame final : public BaseGame
{
public:
    QuitGame() : BaseGame(fArray<fStringA>()) {}
    void* GetGameServices() override { return nullptr; }
};

class ParkTypes final : public SaveSystemHost
{
public:
    uint32_t GetSaveTypeCount() override { return 1; }
    const char* GetSaveTypeName(uint32_t index) override { return index == 1 ? "park" : nullptr; }
    bool AreAllHandlersRequired(int32_t) override { return false; }
    void OnSaveStarted(int32_t) override {}
    void OnAllSavesFinished() override {}
};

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

class BaseGameQuitSaves : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestro-quit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousDir = cwd;
        ASSERT_EQ(chdir(pattern), 0);
        mkdir("Config", 0755);
        mkdir("local", 0755);
        setenv("KESTRO_LOCALAPPDATA_DIR", (m_root + "/local").c_str(), 1);
        setenv("KESTRO_ROAMINGAPPDATA_DIR", (m_root + "/local").c_str(), 1);
        std::ofstream("Config/Default.config.xml")
            << "<Save><Autosave><SaveType><Name>park</Name><Interval>120.5</Interval><Count>3</Count>"
               "</SaveType></Autosave></Save>";
        fFileIO::Initialise(nullptr);
        UserDataFolders::Init("Orvane", "QuitTest");
    }
    void TearDown() override
    {
        UserDataFolders::Shutdown();
        fFileIO::Shutdown();
        EXPECT_EQ(chdir(m_previousDir.c_str()), 0);
        nftw(m_root.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    std::string UserFile(const char* group) const
    {
        std::ifstream in(m_root + "/local/Orvane/QuitTest/Config/" + group + ".config.xml");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_root, m_previousDir;
};
} // namespace

TEST_F(BaseGameQuitSaves, AQuitWritesTheAutosaveSettingsIntoTheUserConfiguration)
{
    QuitGame game;
    game.GetConfigManager().Load();
    ParkTypes host;
    ConfigOnly app(game.GetConfigManager());
    SaveSystem saves(&host, nullptr, &app);
    ASSERT_FLOAT_EQ(saves.GetAutosaveInterval(1), 120.5f);
    game.SetSaveSystem(&saves);
    game.RequestQuit();
    const std::string written = UserFile("Save");
    EXPECT_NE(written.find("<Name>park</Name>"), std::string::npos) << written;
    EXPECT_NE(written.find("<Count>3</Count>"), std::string::npos) << written;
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
