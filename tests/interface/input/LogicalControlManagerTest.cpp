// Controls definitions: one fixture read as a controls file, as the "Controls" configuration
// element and as resource records gives the same definitions under each source's own rules (XML
// replaces a button's chords, records append; a fifth chord name is dropped; an axis naming a
// later button gets -1; includes work only from files, and a file including itself fails).
#include "interface/input/LogicalControlManager.h"

#include "core/files/FilesTestFixture.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "kestro/src/core/files/fFile.h"

#include <gtest/gtest.h>

#include <vector>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// Two Confirm definitions (the second replaces the first in XML), a five-name chord, an axis that
// names a button defined after it, a value with two bindings and a position.
const char kControlsFixture[] = R"(
  <LogicalButton Name="Confirm"><Chord><Binding>KB_Key_Enter</Binding></Chord></LogicalButton>
  <LogicalButton Name="Confirm"><Chord Transparent="True"><Binding>KB_Key_Space</Binding></Chord></LogicalButton>
  <LogicalButton Name="Five"><Chord Spanning="TRUE">
    <Binding>KB_Key_A</Binding><Binding>KB_Key_B</Binding><Binding>KB_Key_C</Binding>
    <Binding>KB_Key_D</Binding><Binding>KB_Key_E</Binding></Chord></LogicalButton>
  <LogicalValue Name="Zoom"><Binding Invert="true" Threshold="0.2">Mouse_ZAxis</Binding>
    <Binding Scale="2">KB_Key_Z</Binding></LogicalValue>
  <LogicalAxis Name="ZoomAxis"><LogicalButtonUP Name="Confirm"/><LogicalButtonDOWN Name="Later"/>
    <LogicalValue Name="Zoom"/></LogicalAxis>
  <LogicalButton Name="Later"><Chord><Binding>KB_Key_L</Binding></Chord></LogicalButton>
  <LogicalPosition Name="Stick"><LogicalAxisX Name="ZoomAxis"/><LogicalAxisY Name="None"/></LogicalPosition>
)";

// Files are written natively into the scratch folder and read through the file layer by their
// engine paths.
class ControlsFiles : public FilesTest
{
protected:
    std::string Write(const char* name, const std::string& text)
    {
        std::ofstream(m_native + "/" + name) << text;
        return std::string("\\Scratch\\") + name;
    }

    // The fixture's checks shared by every source; `replaced` is whether the second Confirm took
    // the first one's place.
    static void ExpectFixture(const LogicalControlManager& m, bool replaced)
    {
        const int32_t confirm = m.ButtonIndex("Confirm");
        ASSERT_EQ(confirm, 0);
        const std::vector<ChordDef>& chords = m.ChordsOf(confirm);
        ASSERT_EQ(chords.size(), replaced ? 1u : 2u);
        EXPECT_STREQ(chords.back().names[0].CStr(), "KB_Key_Space");
        EXPECT_EQ(chords.back().transparent, 1);
        const std::vector<ChordDef>& five = m.ChordsOf(m.ButtonIndex("Five"));
        ASSERT_EQ(five.size(), 1u);
        EXPECT_EQ(five[0].count, 4u);
        EXPECT_STREQ(five[0].names[3].CStr(), "KB_Key_D");
        const std::vector<ValueBindingDef>& zoom = m.BindingsOf(m.ValueIndex("Zoom"));
        ASSERT_EQ(zoom.size(), 2u);
        EXPECT_EQ(zoom[0].invert, 1);
        EXPECT_FLOAT_EQ(zoom[0].threshold, 0.2f);
        EXPECT_FLOAT_EQ(zoom[1].scale, 2.0f);
        const AxisDef axis = m.AxisOf(m.AxisIndex("ZoomAxis"));
        EXPECT_EQ(axis.up, confirm);
        EXPECT_EQ(axis.down, -1);  // "Later" comes after the axis
        EXPECT_EQ(axis.value, m.ValueIndex("Zoom"));
        EXPECT_EQ(axis.control, -1);
        const PositionDef stick = m.PositionOf(m.PositionIndex("Stick"));
        EXPECT_EQ(stick.x, m.AxisIndex("ZoomAxis"));
        EXPECT_EQ(stick.y, -1);
        EXPECT_EQ(m.ButtonIndex("Nothing"), -1);
        EXPECT_EQ(m.ButtonIndex("confirm"), -1);  // names are case-sensitive
    }
};
} // namespace

TEST_F(ControlsFiles, AFileAndTheConfigurationGiveTheFixturesDefinitions)
{
    LogicalControlManager fromFile;
    const std::string path = Write("Main.xml", std::string("<LogicalControls>") + kControlsFixture + "</LogicalControls>");
    ASSERT_TRUE(fromFile.LoadControlsFile(fStringA(path.c_str()), true));
    ExpectFixture(fromFile, true);

    // The configuration element: devices first, then the control sets with includes refused, so
    // the Include fails its element and what follows it is not read.
    const std::string config = Write(
        "Controls.xml", std::string("<LogicalControlManager><LogicalControls>") + kControlsFixture +
                            "<Include File=\"Main.xml\"/><LogicalButton Name=\"AfterInclude\"/></LogicalControls>"
                            "<inputdevice id=\"Pad\" type=\"XB360Pad\" StartBinding=\"But_Start\">"
                            "<LogicalControl Name=\"Pad_A\" Invert=\"TRUE\">But_A</LogicalControl>"
                            "<AlternateID>Other Pad</AlternateID></inputdevice></LogicalControlManager>");
    fXML document;
    fFile file(fStringA(config.c_str()), FileOpenRead, 65536);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(document.Load(&file));
    LogicalControlManager fromConfig;
    EXPECT_TRUE(fromConfig.Load(document.GetRoot()));
    ExpectFixture(fromConfig, true);
    EXPECT_EQ(fromConfig.ButtonIndex("AfterInclude"), -1);
    const DeviceBindingSet* pad = fromConfig.DeviceSet("Pad");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(fromConfig.DeviceSet("Other Pad"), pad);
    EXPECT_EQ(pad->startBinding, 0x7000004u);
    ASSERT_EQ(pad->controls.count("Pad_A"), 1u);
    EXPECT_EQ(pad->controls.at("Pad_A").code, 0x700000au);
    EXPECT_EQ(pad->controls.at("Pad_A").invert, 0);  // only "true" and "True" are true
}

TEST_F(ControlsFiles, IncludesFollowTheFilesFolderAndACycleFails)
{
    Write("Part.xml", "<LogicalControls><LogicalButton Name=\"FromPart\"/></LogicalControls>");
    const std::string main = Write("Main.xml", "<LogicalControls><Include File=\"Part.xml\"/>"
                                               "<LogicalButton Name=\"AfterPart\"/></LogicalControls>");
    LogicalControlManager m;
    ASSERT_TRUE(m.LoadControlsFile(fStringA(main.c_str()), true));
    EXPECT_EQ(m.ButtonIndex("FromPart"), 0);
    EXPECT_EQ(m.ButtonIndex("AfterPart"), 1);
    EXPECT_FALSE(m.LoadControlsFile(fStringA(main.c_str()), false));  // includes refused

    // Itself, and through a partner: both fail where the include is, instead of recursing.
    const std::string self = Write("Self.xml", "<LogicalControls><LogicalButton Name=\"Self\"/>"
                                               "<Include File=\"Self.xml\"/><LogicalButton Name=\"NotRead\"/></LogicalControls>");
    EXPECT_FALSE(m.LoadControlsFile(fStringA(self.c_str()), true));
    EXPECT_NE(m.ButtonIndex("Self"), -1);
    EXPECT_EQ(m.ButtonIndex("NotRead"), -1);
    Write("A.xml", "<LogicalControls><Include File=\"B.xml\"/></LogicalControls>");
    const std::string b = Write("B.xml", "<LogicalControls><Include File=\"A.xml\"/></LogicalControls>");
    EXPECT_FALSE(m.LoadControlsFile(fStringA(b.c_str()), true));

    // A chain of distinct files, each including the next: sixteen open at once read whole, a
    // seventeenth fails where it is included.
    std::vector<std::string> deepFiles;
    for (int i = 0; i < 17; ++i)
    {
        const std::string n = std::to_string(i);
        const std::string next = i + 1 < 17 ? "<Include File=\"Deep" + std::to_string(i + 1) + ".xml\"/>" : std::string();
        const std::string file = "Deep" + n + ".xml";
        deepFiles.push_back(Write(file.c_str(), "<LogicalControls><LogicalButton Name=\"Deep" + n + "\"/>" + next + "</LogicalControls>"));
    }
    LogicalControlManager deep;
    EXPECT_FALSE(deep.LoadControlsFile(fStringA(deepFiles[0].c_str()), true));
    EXPECT_NE(deep.ButtonIndex("Deep15"), -1);
    EXPECT_EQ(deep.ButtonIndex("Deep16"), -1);
    LogicalControlManager sixteen;
    EXPECT_TRUE(sixteen.LoadControlsFile(fStringA(deepFiles[1].c_str()), true));
    EXPECT_NE(sixteen.ButtonIndex("Deep16"), -1);

    EXPECT_FALSE(m.LoadControlsFile(fStringA(std::string("\\Scratch\\Missing.xml").c_str()), true));
    const std::string wrongRoot = Write("Wrong.xml", "<Controls/>");
    EXPECT_FALSE(m.LoadControlsFile(fStringA(wrongRoot.c_str()), true));
}

TEST(ControlsRecords, RecordsAppendToTheFixturesButtonsAndUnknownDevicesFail)
{
    const char* const enter[] = {"KB_Key_Enter"};
    const char* const space[] = {"KB_Key_Space"};
    const char* const five[] = {"KB_Key_A", "", "KB_Key_B", "KB_Key_C", "KB_Key_D"};
    const char* const later[] = {"KB_Key_L"};
    const ChordRecord confirmChords[] = {{enter, 1, 0, {}}};
    const ChordRecord confirmAgain[] = {{space, 1, 2, {}}};
    const ChordRecord fiveChords[] = {{five, 5, 1, {}}};
    const ChordRecord laterChords[] = {{later, 1, 0, {}}};
    const ButtonRecord buttons[] = {{"Confirm", confirmChords, 1, 0},
                                    {"Confirm", confirmAgain, 1, 0},
                                    {"Five", fiveChords, 1, 0},
                                    {"Later", laterChords, 1, 0}};
    const ValueBindingRecord zoomBindings[] = {{"Mouse_ZAxis", 1, 0.2f, 1.0f, 0}, {"KB_Key_Z", 0, 0.0f, 2.0f, 0}};
    const ValueRecord values[] = {{"Zoom", zoomBindings, 2, 0}};
    // Records add axes after every button, so "Later" is found: the axis is the one place where
    // records and files differ in order. Name it through an absent button to keep the -1.
    const AxisRecord axes[] = {{"ZoomAxis", "Confirm", "Absent", nullptr, "Zoom"}};
    const PositionRecord positions[] = {{"Stick", "ZoomAxis", "None"}};
    LogicalControlManager m;
    EXPECT_TRUE(m.AddControlSet(LogicalControlsRecord{buttons, axes, positions, values, 4, 1, 1, 1, 0}));
    EXPECT_EQ(m.ButtonIndex("Confirm"), 0);
    ASSERT_EQ(m.ChordsOf(0).size(), 2u);  // appended, not replaced
    EXPECT_EQ(m.ChordsOf(0)[1].transparent, 1);
    // Four names are read, and of them the empty one is skipped.
    EXPECT_EQ(m.ChordsOf(m.ButtonIndex("Five"))[0].count, 3u);
    EXPECT_STREQ(m.ChordsOf(m.ButtonIndex("Five"))[0].names[1].CStr(), "KB_Key_B");
    EXPECT_EQ(m.ChordsOf(m.ButtonIndex("Five"))[0].spanning, 1);
    EXPECT_EQ(m.AxisOf(0).down, -1);
    EXPECT_EQ(m.AxisOf(0).up, 0);
    EXPECT_EQ(m.BindingsOf(0).size(), 2u);

    const DeviceControlRecord controls[] = {{"Pad_A", "But_A", 1, {}, 0.25f, 2.0f, 0}};
    const char* const alternates[] = {"Keyboard", "Spare"};
    EXPECT_TRUE(m.AddDevice(LogicalControlManager::BuiltInKeyboard()));
    EXPECT_TRUE(m.AddDevice(InputDeviceRecord{"Pad", "But_Start", alternates, controls, 2, 1, 1, {}}));
    // "Keyboard" was taken by the built-in set; "Spare" was free.
    EXPECT_EQ(m.DeviceSet("Spare"), m.DeviceSet("Pad"));
    EXPECT_NE(m.DeviceSet("Keyboard"), m.DeviceSet("Pad"));
    EXPECT_EQ(m.DeviceSet("Pad")->controls.at("Pad_A").invert, 1);
    EXPECT_EQ(m.DeviceSet("Keyboard")->controls.at("KB_Key_Semicolon").code, 0x2000027u);
    EXPECT_EQ(m.DeviceSet("Keyboard")->controls.size(), 103u);
    EXPECT_FALSE(m.AddDevice(InputDeviceRecord{"Odd", "X", nullptr, controls, 0, 1, 9, {}}));
    EXPECT_EQ(m.DeviceSet("Odd")->controls.at("Pad_A").code, 0u);
    EXPECT_EQ(m.DeviceSetCount(), 3u);

    EXPECT_TRUE(m.AddControlSet(LogicalControlManager::BuiltInEditorControls()));
    const std::vector<ChordDef>& undo = m.ChordsOf(m.ButtonIndex("fEditor_UndoHotkey"));
    ASSERT_EQ(undo.size(), 2u);
    EXPECT_STREQ(undo[1].names[0].CStr(), "KB_Key_RightControl");
    EXPECT_STREQ(undo[1].names[1].CStr(), "KB_Key_Z");
}
