// The player's three settings objects: defaults, loading only the keys present with each
// conversion, saving every key, and presets that round-trip through their elements.
#include "Src/Game/Settings/PlayerSettings.h"
#include "support/SettingsElements.h"


// Works on untouched objects, so the texts below fix both the default values and the form in which
// each type is written.
TEST(PlayerSettings, TheObjectsNameTheirGroupsAndStartWithTheDefaults)
{
    CameraSettings camera;
    GameSettings game;
    InterfaceOptions gui;
    EXPECT_STREQ(camera.GetConfigGroupName(), "Controls");
    EXPECT_STREQ(camera.GetConfigName(), "Camera");
    EXPECT_STREQ(game.GetConfigGroupName(), "Game");
    EXPECT_STREQ(game.GetConfigName(), "Volatile");
    EXPECT_STREQ(gui.GetConfigGroupName(), "Game");
    EXPECT_STREQ(gui.GetConfigName(), "GUI");
    EXPECT_TRUE(camera.ReportsConfigTelemetry() && game.ReportsConfigTelemetry() && gui.ReportsConfigTelemetry());

    // The comparison covers the order of the keys as well as their texts. Floats are written with
    // six decimals, booleans as words and enumerations by name.
    EXPECT_EQ(SettingsElements::Children(*SettingsElements::Saved(camera)),
              (SettingsElements::Pairs{{"KeySen", "1.000000"}, {"MouseSen", "1.000000"}, {"WheelSen", "1.000000"}, {"InvertY", "false"},
                     {"CursorRotate", "false"}, {"ZoomFocus", "Centre"}, {"RMBDrag", "Grab"},
                     {"YawIncrement", "0.000000"}, {"FixedPitch", "false"}, {"DefaultPitch", "45.000000"}}));
    EXPECT_EQ(SettingsElements::Children(*SettingsElements::Saved(game)),
              (SettingsElements::Pairs{{"RideBrowserRows", "2"}, {"SceneryBrowserRows", "2"}, {"BuildingBrowserRows", "2"},
                     {"RotationSnapSize", "15.000000"}, {"RotationSnapEnabled", "false"}, {"AllowAutoStack", "true"}}));
    // The default colour is 0xFFFFFFFF written as an unsigned decimal number; printed as signed it
    // would read -1.
    EXPECT_EQ(SettingsElements::Children(*SettingsElements::Saved(gui)), (SettingsElements::Pairs{{"AccentColour", "4294967295"}, {"Scale", "1.000000"},
                                            {"ShowParkBoundary", "true"}, {"HidePlayerName", "false"},
                                            {"Avatar", "PlayerAvatar8"}}));
}

TEST(PlayerSettings, LoadingReplacesOnlyThePresentKeysWithTheirConversions)
{
    CameraSettings camera;
    // The element is a temporary that lives only to the end of this statement, so Load has to be
    // done with it by then.
    ASSERT_TRUE(camera.Load(SettingsElements::Element({{"DefaultPitch", "30"}}).get()));
    EXPECT_EQ(camera.defaultPitch, 30.0f);
    EXPECT_EQ(SettingsElements::Children(*SettingsElements::Saved(camera)).size(), 10u);
    CameraSettings defaults;
    defaults.defaultPitch = 30.0f;
    // Comparing the saved forms checks the nine keys that were not loaded in one step.
    EXPECT_TRUE(SettingsElements::Saved(camera)->Equals(*SettingsElements::Saved(defaults)));

    // A float's text has to be a number to its end: "1.5x" gives 0, not 1.5. A leading space and
    // an exponent are accepted, so "-2e1" gives -20.
    struct FloatCase
    {
        const char* text;
        float value;
    } floats[] = {{"1.5", 1.5f}, {"1.5x", 0.0f}, {"", 0.0f}, {"-2e1", -20.0f}, {" 3", 3.0f}};
    for (const FloatCase& c : floats)
    {
        // A new object for each case starts from 1.0, so the expected 0 shows that an unreadable
        // float replaces the old value and does not keep it.
        CameraSettings s;
        s.Load(SettingsElements::Element({{"KeySen", c.text}}).get());
        EXPECT_EQ(s.keySen, c.value) << c.text;
    }

    struct EnumCase
    {
        const char* text;
        uint32_t value;
    } enums[] = {{"cursor", 1}, {"MIXED", 2}, {"Centre", 0}, {"Sideways", 0}, {"Simple", 0}, {"", 0}};
    // One object runs through all the cases, so their order matters: "Centre" sets 0, and the
    // three names after it, unknown to this key, have to leave that 0 alone.
    CameraSettings s;
    for (const EnumCase& c : enums)
    {
        s.Load(SettingsElements::Element({{"ZoomFocus", c.text}}).get());
        EXPECT_EQ(s.zoomFocus, c.value) << c.text << " (an unknown name keeps the previous value)";
    }
    s.Load(SettingsElements::Element({{"RMBDrag", "invertedsimple"}}).get());
    EXPECT_EQ(s.rmbDrag, uint32_t(CameraSettings::kDragInvertedSimple));

    // Whole numbers are read up to the first character that does not fit, so "4rows" gives 4,
    // unlike a float. "yes" does not count as true, while "FALSE" is understood in capitals and
    // changes a default of true.
    GameSettings game;
    game.Load(SettingsElements::Element({{"RotationSnapEnabled", "yes"}, {"AllowAutoStack", "FALSE"}, {"RideBrowserRows", "4rows"},
                       {"SceneryBrowserRows", "-3"}})
                  .get());
    EXPECT_FALSE(game.rotationSnapEnabled);
    EXPECT_FALSE(game.allowAutoStack);
    EXPECT_EQ(game.rideBrowserRows, 4);
    EXPECT_EQ(game.sceneryBrowserRows, -3);
    EXPECT_EQ(game.buildingBrowserRows, 2);
    game.Load(SettingsElements::Element({{"RotationSnapEnabled", "1"}}).get());
    EXPECT_TRUE(game.rotationSnapEnabled);

    InterfaceOptions gui;
    // The colour may be given in hexadecimal but is saved in decimal: 0xFF00FF00 is 4278255360.
    gui.Load(SettingsElements::Element({{"AccentColour", "0xFF00FF00"}, {"Avatar", "PlayerAvatar3"}, {"ShowParkBoundary", "0"}}).get());
    EXPECT_EQ(gui.accentColour, 0xFF00FF00u);
    EXPECT_EQ(SettingsElements::Children(*SettingsElements::Saved(gui))[0].second, "4278255360");
    EXPECT_STREQ(gui.avatar.CStr(), "PlayerAvatar3");
    EXPECT_FALSE(gui.showParkBoundary);
}

TEST(PlayerSettings, AnEnumerationOutsideItsTableIsNotSaved)
{
    CameraSettings camera;
    // The value 7 has no name in the table, so the key is left out and 10 - 1 = 9 keys remain.
    camera.rmbDrag = 7;
    const auto children = SettingsElements::Children(*SettingsElements::Saved(camera));
    EXPECT_EQ(children.size(), 9u);
    for (const auto& [key, text] : children)
        EXPECT_NE(key, "RMBDrag");
}

// A preset applied over the defaults and stored as "Custom" gives the same objects back.
TEST(PlayerSettings, PresetsRoundTripTheSettingsObjects)
{
    // The values set here differ from the defaults, so a key lost on the way would show. The
    // fractions are exact both in binary and in six decimals, which lets the checks below compare
    // floats for equality.
    CameraSettings camera;
    camera.keySen = 0.25f;
    camera.invertY = true;
    camera.zoomFocus = CameraSettings::kZoomMixed;
    camera.rmbDrag = CameraSettings::kDragSuperGrab;
    camera.yawIncrement = 22.5f;
    camera.defaultPitch = -10.0f;
    GameSettings game;
    game.rideBrowserRows = 5;
    game.rotationSnapSize = 7.5f;
    game.rotationSnapEnabled = true;
    game.allowAutoStack = false;
    InterfaceOptions gui;
    gui.accentColour = 0x12345678u;
    gui.scale = 1.25f;
    gui.hidePlayerName = true;
    gui.avatar = fStringA("PlayerAvatar2");

    // The targets start from the defaults, so whatever differs from them afterwards came out of
    // the elements.
    CameraSettings camera2;
    GameSettings game2;
    InterfaceOptions gui2;
    ASSERT_TRUE(camera2.Load(SettingsElements::Saved(camera).get()));
    ASSERT_TRUE(game2.Load(SettingsElements::Saved(game).get()));
    ASSERT_TRUE(gui2.Load(SettingsElements::Saved(gui).get()));
    EXPECT_TRUE(SettingsElements::Saved(camera2)->Equals(*SettingsElements::Saved(camera)));
    EXPECT_TRUE(SettingsElements::Saved(game2)->Equals(*SettingsElements::Saved(game)));
    EXPECT_TRUE(SettingsElements::Saved(gui2)->Equals(*SettingsElements::Saved(gui)));
    // These checks look at the fields themselves, because a key missing from both saved forms
    // would still compare equal above.
    EXPECT_EQ(camera2.zoomFocus, uint32_t(CameraSettings::kZoomMixed));
    EXPECT_EQ(camera2.defaultPitch, -10.0f);
    EXPECT_EQ(game2.rideBrowserRows, 5);
    EXPECT_EQ(gui2.scale, 1.25f);
    EXPECT_EQ(gui2.accentColour, 0x12345678u);
}
