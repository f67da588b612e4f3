// api.cameraconfig, api.gamevolatileconfig and api.uioptions: the records start from the chosen
// preset (the defaults without one), scripts read and change them, changes are stored as the
// player's "Custom" preset (the volatile ones only on SaveConfig) and a second run reads them
// back; accent and scale reach the interface's "Options" at once.
#include "Src/Game/Interface/InterfaceOptionsBinding.h"
#include "interface/movies/UISharedObjectStore.h"
#include "Src/Game/Script/PlayerOptionsAPIs.h"
#include "application/UserDataFolders.h"
#include "application/fConfigManager.h"
#include "kestro/src/core/files/fFileIO.h"
#include "tests/Src/Game/Park/ParkTestFakes.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"
#include "tests/Src/Game/Script/ScriptConfigFolder.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Runs each test in a configuration folder of its own, so presets stored by one test cannot be
// read by another. The relative "Config/" paths in this file lie in that folder.
class PlayerOptionsScript : public ParkScriptWorld
{
protected:
    void SetUp() override
    {
        // The folder and its presets are in place before the base fixture is set up. The assertion
        // stops the test body when the folder cannot be entered, but gtest still calls TearDown.
        ASSERT_TRUE(m_folder.Enter("ScriptOptions", [] {
            // A shipped camera preset that names only the key sensitivity, and one preset of "Game".
            std::ofstream("Config/Slow.config.xml") << "<Controls><Camera><KeySen>0.5</KeySen></Camera></Controls>";
            // This preset names no value, so the volatile settings the tests first read are the
            // record's own defaults, such as 2 ride browser rows.
            std::ofstream("Config/GameDefaults.config.xml") << "<Game default=\"1\"></Game>";
        }));
        ParkScriptWorld::SetUp();
    }
    void TearDown() override
    {
        m_folder.Leave();
        ParkScriptWorld::TearDown();
    }
    // The script's outcome on a park world whose owner keeps the presets of a freshly loaded manager.
    std::string RunWithLoadedPresets(fConfigManager& manager, const char* code)
    {
        // The presets must be loaded before the park world is built, because the script reads
        // records that start from them.
        manager.Load();
        config = &manager;
        std::string result;
        WithPark([&](GameWorld&) { result = Run(code); });
        // The manager belongs to the caller and may end before the fixture does, so the pointer is
        // cleared once the park world is done.
        config = nullptr;
        return result;
    }
    Game::LuaScript::API::UIOptionsAPI* Options() const
    {
        // Gives null when the module is absent or of another type; the caller checks this before
        // using the settings.
        return dynamic_cast<Game::LuaScript::API::UIOptionsAPI*>(engineSet->FindModule("uioptions"));
    }

    ScriptConfigFolder m_folder;
};
} // namespace

// Works in three stages: a first manager takes the script's changes and is saved, a second one
// loads them from disk and changes them again, and the second manager's current presets are then
// applied to plain records to see what was stored.
TEST_F(PlayerOptionsScript, SettingsStoredAsCustomAreReadBackByTheNextRun)
{
    GlobalSymbols symbols;
    // The pool is created before the store, whose properties are read back as UIDataValue
    // references.
    ASSERT_TRUE(UIDataValue::CreatePool());
    fConfigManager first;
    first.Load();
    config = &first;
    movies::UISharedObjectStore store;
    WithPark([&](GameWorld&) {
        ASSERT_NE(Options(), nullptr);
        // Local to this block, so it must be detached from the options module before the block
        // ends.
        InterfaceOptionsBinding binding(&store, Options()->Settings());
        Options()->SetBinding(&binding);
        // The script shows how loose values are converted. For the camera, '3' becomes 3, 'fast'
        // becomes 0, 1 becomes true, and names match without regard to case but read back in their
        // own spelling. The volatile settings differ: 3.5 rows gives 0, '4' gives 4, and 1 for a
        // switch gives false. An unknown or missing preset name gives the defaults.
        EXPECT_EQ(Run("local e = apis.cameraconfig:GetEverything()\n"
                      "assert(e.nKeySen == 1 and e.nMouseSen == 1 and e.nWheelSen == 1 and e.bInvertY == false)\n"
                      "assert(e.sZoomFocus == 'Centre' and e.sRMBDrag == 'Grab' and e.nYawIncrement == 0)\n"
                      "assert(e.bFixedPitch == false and e.nDefaultPitch == 45 and e.bCursorRotate == false)\n"
                      "local slow = apis.cameraconfig:GetPreset('Slow')\n"
                      "assert(slow.nKeySen == 0.5 and slow.nMouseSen == 1 and slow.nDefaultPitch == 45)\n"
                      "assert(apis.cameraconfig:GetPreset('Nowhere').nKeySen == 1 and apis.cameraconfig:GetPreset().nKeySen == 1)\n"
                      "assert(apis.cameraconfig:GetEverything().nKeySen == 1, 'a preset read leaves the live values')\n"
                      "apis.cameraconfig:SetEverything({ nKeySen = 2, nMouseSen = '3', nWheelSen = 'fast', bInvertY = 1,\n"
                      "  sZoomFocus = 'MIXED', sRMBDrag = 'supergrab', nDefaultPitch = 30 })\n"
                      "e = apis.cameraconfig:GetEverything()\n"
                      "assert(e.nKeySen == 2 and e.nMouseSen == 3 and e.nWheelSen == 0 and e.bInvertY == true)\n"
                      "assert(e.sZoomFocus == 'Mixed' and e.sRMBDrag == 'SuperGrab' and e.nDefaultPitch == 30)\n"

                      "local v = apis.gamevolatileconfig\n"
                      "assert(v:GetRideBrowserRows() == 2 and v:GetRotationSnapSize() == 15 and v:GetAllowAutoStack() == true)\n"
                      "v:SetRideBrowserRows(3.5) assert(v:GetRideBrowserRows() == 0)\n"
                      "v:SetRideBrowserRows('4') assert(v:GetRideBrowserRows() == 4)\n"
                      "v:SetRotationSnapEnabled(1) assert(v:GetRotationSnapEnabled() == false)\n"
                      "v:SetAllowAutoStack(false) assert(v:GetAllowAutoStack() == false)\n"

                      "local o = api.uioptions  -- the engine-wide set's methods take no object\n"
                      "local r, g, b = o.GetAccentColour()\n"
                      "assert(r == 255 and g == 255 and b == 255 and o.GetScale() == 1 and o.GetShowParkBoundary() == true)\n"
                      "assert(o.GetHidePlayerName() == false and o.GetAvatar() == 'PlayerAvatar8')\n"
                      "o.SetAccentColour()\n"
                      "o.SetAccentColour(255, 128, 0)\n"
                      "r, g, b = o.GetAccentColour()\n"
                      "assert(r == 255 and g == 128 and b == 0)\n"
                      "o.SetScale(1.25) o.SetAvatar() o.SetHidePlayerName(true) o.SetShowParkBoundary('no')\n"
                      "assert(o.GetAvatar() == '' and o.GetShowParkBoundary() == false)"),
                  "");
        // Packed as alpha, red, green, blue: 255, 128, 0 becomes FF, 80, 00 behind a full alpha of
        // FF.
        EXPECT_EQ(Options()->Settings().accentColour, 0xFFFF8000u);
        // The store's pending changes are committed before the property is read back.
        store.CommitChanges();
        const UIDataValueRef accent = store.GetProperty(binding.ObjectName(), SymbolHandle("accent"));
        ASSERT_TRUE(accent);
        EXPECT_EQ(accent->GetUInt(), 0xFFFF8000u);
        // Detaches the binding while it still exists; the module outlives this local object.
        Options()->SetBinding(nullptr);
    });
    // Writes the first manager's presets to the test folder, where the second manager's Load finds
    // them.
    first.Save();

    fConfigManager second;
    // The camera and interface changes come back, but the volatile ones do not, since the first
    // script never called SaveConfig: the rows are 2 again, not 4. This script then saves 5
    // scenery rows and stores an empty camera table for the checks below.
    EXPECT_EQ(RunWithLoadedPresets(second,
                                   "local e = apis.cameraconfig:GetEverything()\n"
                                   "assert(e.nKeySen == 2 and e.sRMBDrag == 'SuperGrab' and e.bInvertY == true, e.nKeySen)\n"
                                   "local v = apis.gamevolatileconfig\n"
                                   "assert(v:GetAllowAutoStack() == true and v:GetRideBrowserRows() == 2, 'never saved')\n"
                                   "v:SetSceneryBrowserRows(5) v:SaveConfig()\n"
                                   "local r, g, b = api.uioptions.GetAccentColour()\n"
                                   "assert(r == 255 and g == 128 and b == 0 and api.uioptions.GetScale() == 1.25)\n"
                                   "assert(api.uioptions.GetAvatar() == '' and api.uioptions.GetHidePlayerName() == true)\n"
                                   "apis.cameraconfig:SetEverything({})"),
              "");
    // SetEverything({}) stored zeros, false and the first names as "Custom".
    CameraSettings camera;
    fStringA preset;
    // Fills the record from the player's current preset and reports that preset's name.
    EXPECT_TRUE(second.ApplyCurrentPreset(&camera, &preset));
    EXPECT_STREQ(preset.CStr(), "Custom");
    // Zero here proves that the stored values were applied: the defaults would be 1 for the key
    // sensitivity and 45 for the pitch.
    EXPECT_EQ(camera.keySen, 0.0f);
    EXPECT_EQ(camera.defaultPitch, 0.0f);
    EXPECT_FALSE(camera.invertY);
    // Index 0 is the first name of the list; the first run had stored 'SuperGrab'.
    EXPECT_EQ(camera.rmbDrag, 0u);
    GameSettings volatileSettings;
    EXPECT_TRUE(second.ApplyCurrentPreset(&volatileSettings));
    // Set through SaveConfig in the second run, the only volatile change that was ever stored.
    EXPECT_EQ(volatileSettings.sceneryBrowserRows, 5);
}

// The content's camera preset, as the program's run folder has it.
TEST_F(PlayerOptionsScript, TheContentsClassicControlsPresetReadsThroughGetPreset)
{
    // Copied before the manager loads, since presets are read from the folder at that point.
    // copy_file throws when the source is missing, which fails the test.
    std::filesystem::copy_file(std::string(KESTRO_TESTS_DIR) + "/../content/config/Classic.config.xml",
                               "Config/Classic.config.xml");
    fConfigManager manager;
    // The sensitivities 1.5 and 0.75 and the pitch 35 differ from the defaults 1, 1 and 45, so
    // they can only come from the preset. The last line checks that reading a preset by name does
    // not select it.
    EXPECT_EQ(RunWithLoadedPresets(manager,
                                   "local p = apis.cameraconfig:GetPreset('Classic')\n"
                                   "assert(p.nKeySen == 1.5 and p.nMouseSen == 0.75 and p.nWheelSen == 1)\n"
                                   "assert(p.sZoomFocus == 'Cursor' and p.sRMBDrag == 'Simple' and p.nDefaultPitch == 35)\n"
                                   "assert(apis.cameraconfig:GetEverything().nKeySen == 1, 'the live values stay the player\\'s')"),
              "");
}
