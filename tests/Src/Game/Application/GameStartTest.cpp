// The game's start: its start description, the "\Run" mount of the working folder and the window
// icon through the window layer.
#include "Src/Game/Application/GameIcons.h"
#include "Src/Game/Application/GameMain.h"
#include "Src/Game/Application/GameMountConfig.h"
#include "application/EngineStartDesc.h"
#include "core/window/WindowTestFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

// Checks the start values against literals and against a default-constructed description, the
// mount path against a table and the live working folder, and the icons first straight from their
// loader and then through a window made on the headless back end.
TEST(GameStart, TheDescriptionCarriesTheGamesValuesOverTheDefaults)
{
    const EngineStartDesc desc = GameStart::Description();
    const EngineStartDesc defaults;
    // The sizes are whole binary multiples: 1024 * 1024 * 1024 here, then 36 * 1024 * 1024 and 8 *
    // 1024 * 1024.
    EXPECT_EQ(desc.mainHeapSize, 1073741824u);
    EXPECT_EQ(desc.scriptHeapSizes[0], 37748736u);
    EXPECT_EQ(desc.startupContentSize, 8388608u);
    EXPECT_STREQ(desc.applicationName, "Quillmere");
    EXPECT_STREQ(desc.mainScriptModule, "Game.GameScript");
    // An assert, so that the two entries below are read only when the count covers them.
    ASSERT_EQ(desc.startupContentFolderCount, 2u);
    EXPECT_STREQ(desc.startupContentFolders[0], "\\ovldata\\GameMain\\Main");
    EXPECT_STREQ(desc.startupContentFolders[1], "\\ovldata\\GameMain\\Localised\\Sku");
    // Everything else keeps its default, the small-block sizes among them.
    EXPECT_EQ(desc.smallBlockCount, defaults.smallBlockCount);
    // sizeof spans the whole array, so entries past smallBlockCount must match as well.
    EXPECT_EQ(0, std::memcmp(desc.smallBlockSizes, defaults.smallBlockSizes, sizeof(desc.smallBlockSizes)));
    EXPECT_EQ(desc.secondHeapSize, defaults.secondHeapSize);
    EXPECT_EQ(desc.serviceSize, defaults.serviceSize);
}

TEST(GameStart, TheRunMountEndsInOneSeparator)
{
    // One slash and PATH_MAX - 3 letters make PATH_MAX - 2 characters. With a PATH_MAX of 4096
    // that is 4094, the shortest length expected back without a separator; the 4093 characters of
    // `fits` below still gain one and become 4094.
    const std::string longFolder = "/" + std::string(PATH_MAX - 3, 'a');
    struct Case
    {
        std::string folder;
        std::string native;
    } cases[] = {{"/home/player/game", "/home/player/game/"},
                 {"/home/player/game/", "/home/player/game/"},
                 {"/", "/"},
                 {"", ""},
                 {longFolder, longFolder}};
    // A failure prints the folder's length, which tells the cases apart without printing the very
    // long path.
    for (const Case& c : cases)
        EXPECT_EQ(std::string(GameMountConfig::RunMountNativePath(c.folder.c_str()).CStr()), c.native) << c.folder.size();
    // Just short enough still gets its separator.
    const std::string fits = longFolder.substr(1);
    EXPECT_EQ(std::string(GameMountConfig::RunMountNativePath(fits.c_str()).CStr()), fits + "/");

    fFileCurrentDirectory run;
    ASSERT_TRUE(GameMountConfig::Instance().GetCurrentDirectory(run));
    EXPECT_STREQ(run.path.CStr(), "\\Run");
    EXPECT_FALSE(run.remote);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // getcwd ends in a slash only at the root, so "/" stays as it is while "/home/player" would
    // become "/home/player/".
    EXPECT_EQ(std::string(run.nativePath.CStr()), std::string(cwd) + (std::strcmp(cwd, "/") == 0 ? "" : "/"));
}

TEST(GameStart, IconResource101ComesInTheLargeAndSmallSizes)
{
    const PlatformWindowIcon* large = GameIcons::Load(GameIcons::kApplicationIcon, false);
    const PlatformWindowIcon* small = GameIcons::Load(GameIcons::kApplicationIcon, true);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(large->width, 32u);
    EXPECT_EQ(large->height, 32u);
    EXPECT_EQ(small->width, 16u);
    EXPECT_NE(large->pixels, nullptr);
    // Opaque everywhere.
    for (uint32_t i = 0; i < 32 * 32; ++i)
        ASSERT_EQ(large->pixels[i] >> 24, 0xFFu);
    // An id without an icon gives null, not a substitute picture.
    EXPECT_EQ(GameIcons::Load(102, false), nullptr);
}

using GameWindowIconFixture = WindowSystemFixture;

TEST_F(GameWindowIconFixture, TheWindowLayerHandsTheIconsToTheBackEnd)
{
    fWindowDesc desc = MainDesc();
    desc.bigIcon = GameIcons::Load(GameIcons::kApplicationIcon, false);
    desc.smallIcon = GameIcons::Load(GameIcons::kApplicationIcon, true);
    fWindow* window = CreateWindow(desc);
    ASSERT_NE(window, nullptr);
    PlatformWindowHeadless::WindowRecord record;
    ASSERT_TRUE(headless->GetWindowRecord(window->handle, &record));
    // The two widths differ, so icons handed over in swapped order would fail here.
    EXPECT_EQ(record.bigIconWidth, 32u);
    EXPECT_EQ(record.smallIconWidth, 16u);
    fWindow::Destroy(window);
}
