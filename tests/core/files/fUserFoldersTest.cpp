/*
 * Checks that virtual roots such as "\Docs" lead to the right native folders, and tests the locale
 * tables and the mount limit beside them. The fixture first redirects the environment to a scratch
 * home, then initialises the file layer and registers its state object. Each folder test calls
 * StartPlatform itself, so it can still change variables before the folders are resolved. Results
 * are read from the shared state object and checked through the file layer or the native file
 * system. The locale and mount tests need none of this setup.
 */
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fFileSystemConfig.h"
#include "kestro/src/core/files/fUserFolders.h"
#include "kestro/src/platform/PlatformLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace
{
// Runs with HOME and the XDG variables pointing into a fresh temporary folder.
class UserFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This must be a writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/kestro_home_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_home = tmpl;
        for (const char* v : kVars)
        {
            const char* old = getenv(v);
            // The "\x01" marker tells a variable that was unset from one that was empty, so
            // TearDown can restore either state.
            m_saved.push_back(old ? std::string(old) : std::string("\x01"));
            unsetenv(v);
        }
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_home + "/cfg").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (m_home + "/MyDocs").c_str(), 1);
        setenv("KESTRO_PROGRAMDATA_DIR", m_home.c_str(), 1);
        fFileIO::Initialise(nullptr);
        fSetUserFolderState(&m_state);
    }
    void TearDown() override
    {
        // The platform part stops while the state object is still registered. The pointer is then
        // cleared, because m_state ends with the fixture and must not be used after it.
        fFileIO::StopPlatform();
        fSetUserFolderState(nullptr);
        fFileIO::Shutdown();
        for (size_t i = 0; i < std::size(kVars); ++i)
            if (m_saved[i] == "\x01")
                unsetenv(kVars[i]);
            else
                setenv(kVars[i], m_saved[i].c_str(), 1);
        std::string cmd = "rm -rf '" + m_home + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    static constexpr const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR",
                                            "XDG_DATA_DIRS", "KESTRO_PROGRAMDATA_DIR", "KESTRO_SAVEDGAMES_DIR",
                                            "KESTRO_DOCUMENTS_DIR", "KESTRO_ROAMINGAPPDATA_DIR",
                                            "KESTRO_LOCALAPPDATA_DIR"};
    std::string m_home;
    // Entry i belongs to kVars[i], so both loops must run over that array in the same order.
    std::vector<std::string> m_saved;
    fUserFolderState m_state;
};
}  // namespace

TEST_F(UserFoldersTest, UserRootsResolveUnderHomeAndTheXdgFolders)
{
    fFileIO::StartPlatform();
    EXPECT_EQ(m_state.state, fUserFolderState::kStateReady);
    EXPECT_EQ(m_state.errorFlags, 0u);
    struct Case
    {
        const char* root;
        std::string native;
    };
    // XDG_DATA_HOME stays unset, so local data falls back to .local/share under HOME, and the
    // saved games go below that. Documents and roaming data follow their XDG variables, and the
    // KESTRO variable sets its folder directly.
    const Case cases[] = {{"\\Docs", m_home + "/MyDocs"},
                          {"\\AllUsersAppData", m_home},
                          {"\\RoamingAppData", m_home + "/cfg"},
                          {"\\LocalAppData", m_home + "/.local/share"},
                          {"\\UserSaveGames", m_home + "/.local/share/SavedGames"}};
    for (const Case& c : cases)
    {
        std::string file = std::string(c.root) + "\\probe.txt";
        // The file is created through the virtual root and looked up by its native path, which
        // proves the mapping. Apart from m_home itself the folders did not exist in SetUp, so
        // success also shows that they were made.
        fFile f(file.c_str(), FileOpenWrite | FileOpenCreate, 65536);
        ASSERT_TRUE(f.IsOpen()) << c.root;
        ASSERT_TRUE(f.Close());
        struct stat st;
        EXPECT_EQ(stat((c.native + "/probe.txt").c_str(), &st), 0) << c.root;
    }
    // A second start does nothing.
    EXPECT_EQ(fFileIO::StartPlatform(), fUserFolderState::kStateReady);
}

TEST_F(UserFoldersTest, AMissingFolderLeavesItsRootEmptyAndMountsTheOthers)
{
    std::string blocker = m_home + "/blocker";
    // A plain file stands where a parent folder would be needed, so creating anything below it
    // fails whatever rights the test runs with.
    FILE* f = fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    setenv("KESTRO_SAVEDGAMES_DIR", (blocker + "/saves").c_str(), 1);  // cannot exist
    fFileIO::StartPlatform();
    EXPECT_EQ(m_state.state, fUserFolderState::kStateFolderMissing);
    EXPECT_EQ(m_state.errorFlags, 2u);
    // One failed folder leaves its own name empty and does not stop the others: entry 0 is mounted
    // and usable.
    EXPECT_TRUE(m_state.mountNames[4].IsEmpty());
    EXPECT_STREQ(m_state.mountNames[0].CStr(), "\\Docs");
    EXPECT_TRUE(fFileIO::DirectoryExists(fStringA("\\Docs")));
    // The second call reports the recorded result again, so a missing folder is not turned into
    // success.
    EXPECT_EQ(fFileIO::StartPlatform(), fUserFolderState::kStateFolderMissing);
}

TEST(fSystemLocale, LanguageAndRegionTables)
{
    EXPECT_EQ(fLanguageFromLangId(0x0809), 0u);
    // 0x0404 and 0x7C04 have the same primary language in their low ten bits but give 15 and 16,
    // so the lookup must use the upper bits as well.
    EXPECT_EQ(fLanguageFromLangId(0x0404), 15u);
    EXPECT_EQ(fLanguageFromLangId(0x0804), 15u);
    EXPECT_EQ(fLanguageFromLangId(0x7C04), 16u);
    EXPECT_EQ(fLanguageFromLangId(0x0422), 19u);
    EXPECT_EQ(fLanguageFromLangId(0x041F), 18u);
    EXPECT_EQ(fRegionFromGeoId(244), 42u);
    EXPECT_EQ(fRegionFromGeoId(205), 43u);
    EXPECT_EQ(fRegionFromGeoId(215), 31u);

    EXPECT_EQ(PlatformLocale::LangIdFromLocale("en_GB.UTF-8"), 0x0809);
    EXPECT_EQ(PlatformLocale::LangIdFromLocale("de_DE.UTF-8"), 0x0407);
    EXPECT_EQ(PlatformLocale::LangIdFromLocale("zh_TW.UTF-8"), 0x0404);
    // The "C" locale names no language and falls back to US English, while its region below is
    // reported as not available instead of being guessed.
    EXPECT_EQ(PlatformLocale::LangIdFromLocale("C"), 0x0409);
    EXPECT_EQ(PlatformLocale::GeoIdFromLocale("en_US.UTF-8"), 244);
    EXPECT_EQ(PlatformLocale::GeoIdFromLocale("pt_BR"), 32);
    EXPECT_EQ(PlatformLocale::GeoIdFromLocale("C"), PlatformLocale::kGeoIdNotAvailable);
    // Runs both steps in a row, from the locale name to the language identifier and from there to
    // the table index.
    EXPECT_EQ(fLanguageFromLangId(PlatformLocale::LangIdFromLocale("ja_JP.UTF-8")), 1u);
}

namespace
{
class ListConfig : public fFileSystemConfig
{
public:
    void GetMounts(fArray<fFileMountDesc>& list) override
    {
        const struct
        {
            const char* root;
            bool remote;
        } entries[] = {{"C:\\", false}, {"D:\\", false}, {"Z:\\", true}, {"\\", true}};
        for (auto& e : entries)
        {
            fFileMountDesc d;
            d.root = fStringA(e.root);
            d.nativeRoot = fStringA("/");
            d.remote = e.remote;
            list.PushBack(d);
        }
    }
    // Reports no current directory, so the one seen through the limited config has to come from
    // that class.
    bool GetCurrentDirectory(fFileCurrentDirectory&) override { return false; }
};

std::string Roots(fFileSystemConfig& c)
{
    fArray<fFileMountDesc> list;
    c.GetMounts(list);
    std::string s;
    // A space follows each root, which is why the expected strings end in one and an empty list
    // gives an empty string.
    for (const fFileMountDesc& d : list)
        s += std::string(d.root.CStr()) + " ";
    return s;
}
}  // namespace

TEST(fFileSystemLimitedConfig, KeepsTheBestRankedMountsInListOrder)
{
    ListConfig all;
    fFileSystemLimitedConfig four(&all, 4);
    EXPECT_EQ(Roots(four), "C:\\ Z:\\ \\ ");
    fFileSystemLimitedConfig none(&all, 0);
    EXPECT_EQ(Roots(none), "");
    fFileSystemLimitedConfig plenty(&all, 10);
    EXPECT_EQ(Roots(plenty), "C:\\ D:\\ Z:\\ \\ ");
    fFileCurrentDirectory cwd;
    // The wrapped config returned false, yet this call succeeds with a path of its own.
    ASSERT_TRUE(four.GetCurrentDirectory(cwd));
    EXPECT_STREQ(cwd.path.CStr(), "\\Run");
}
