// The controls resources end to end: the content tool's compile of a device and a control set,
// loaded through a packed archive with the engine's types, gives the controls manager the
// definitions under the records' rules; a damaged copy is refused as a whole with its entry and
// type named; sources the compile cannot say exactly are errors naming what is wrong.
#include "../core/resource/archive/ArchiveTestSupport.h"
#include "application/EngineResourceTypes.h"
#include "interface/input/LogicalControlManager.h"
#include "tests/support/CapturedLogLines.h"
#include "tools/kestro_archive/ControlsContentWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// The first alternate ID collides with the built-in keyboard's name and the second is free, so one
// source covers both outcomes. Pad_X leaves out Threshold and Scale to exercise the defaults, and
// its "TRUE" is a spelling that does not count as true.
const char kPadSource[] = R"(<InputDevice ID="Pad" Type="XB360Pad" StartBinding="But_Start">
  <AlternateID>Keyboard</AlternateID><AlternateID>Spare Pad</AlternateID>
  <LogicalControl Name="Pad_A" Invert="True" Threshold="0.25" Scale="2">But_A</LogicalControl>
  <LogicalControl Name="Pad_X" Invert="TRUE">Axis_LStickX</LogicalControl>
</InputDevice>)";

// Two Confirms (records append their chords), an axis naming a button after it (found: records
// add axes after every button), a value of two bindings, a position with one axis.
const char kSetSource[] = R"(<LogicalControls>
  <LogicalButton Name="Confirm"><Chord><Binding>KB_Key_Enter</Binding></Chord></LogicalButton>
  <LogicalButton Name="Confirm"><Chord Transparent="True" Spanning="true">
    <Binding>KB_Key_LeftControl</Binding><Binding>KB_Key_Space</Binding></Chord></LogicalButton>
  <LogicalAxis Name="ZoomAxis"><LogicalButtonUP Name="Confirm"/><LogicalButtonDOWN Name="Later"/>
    <LogicalValue Name="Zoom"/></LogicalAxis>
  <LogicalValue Name="Zoom"><Binding Invert="true" Threshold="0.2">Mouse_ZAxis</Binding>
    <Binding Scale="2" Transparent="True">KB_Key_Z</Binding></LogicalValue>
  <LogicalButton Name="Later"><Chord><Binding>KB_Key_L</Binding></Chord></LogicalButton>
  <LogicalPosition Name="Stick"><LogicalAxisX Name="ZoomAxis"/></LogicalPosition>
</LogicalControls>)";

// Registers the engine's resource types around each test, on top of the archive fixture. Tear-down
// runs in the reverse order of set-up, so the types are gone before the base fixture cleans up.
class ControlsResources : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        EngineResourceTypes::RegisterTableA();
    }
    void TearDown() override
    {
        EngineResourceTypes::UnregisterTableA();
        ArchiveTest::TearDown();
    }
    // Builds the undamaged archive description that both archive tests start from. The device is
    // added before the control set, and that order matters: the damage test addresses the set's
    // data as block 1.
    static ArchiveWriter::ArchiveDesc Compiled()
    {
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        // The part is copied into the description here, so the later calls have to work on
        // desc.parts[0]; additions to the local variable would be lost.
        desc.parts.push_back(main);
        std::string error;
        EXPECT_TRUE(ArchiveWriter::AddControlsXml(desc, desc.parts[0], "PadDevice", kPadSource, &error)) << error;
        EXPECT_TRUE(ArchiveWriter::AddControlsXml(desc, desc.parts[0], "GameControls", kSetSource, &error)) << error;
        return desc;
    }
};
} // namespace

TEST_F(ControlsResources, CompiledRecordsLoadThroughAnArchiveIntoTheDefinitions)
{
    Write("controls", Compiled());
    ResourceArchiveHandle* h = Load("controls");
    ASSERT_NE(h, nullptr);
    // State 2 is a finished load; a refused archive ends at -1, as the damage test expects.
    ASSERT_EQ(ArchiveLoadState(h), 2);
    std::vector<const InputDeviceRecord*> devices;
    std::vector<const LogicalControlsRecord*> sets;
    // Both vectors receive plain pointers to records found through the handle, which is why the
    // archive is unloaded only after the last check.
    LogicalControlManager::FindResourceRecords(*h, devices, sets);
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_EQ(sets.size(), 1u);
    LogicalControlManager m;
    // The built-in keyboard goes in first, so its name is already taken when the pad arrives with
    // "Keyboard" as an alternate ID.
    EXPECT_TRUE(m.AddDevice(LogicalControlManager::BuiltInKeyboard()));
    EXPECT_TRUE(m.LoadResources(devices, sets));

    const DeviceBindingSet* pad = m.DeviceSet("Pad");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(m.DeviceSet("Spare Pad"), pad);
    EXPECT_NE(m.DeviceSet("Keyboard"), pad);  // the built-in set keeps its name
    // The manager holds control codes here, not names: the source says But_Start and the loaded
    // set carries its number. The same holds for But_A below.
    EXPECT_EQ(pad->startBinding, 0x7000004u);
    ASSERT_EQ(pad->controls.size(), 2u);
    const DeviceControl& a = pad->controls.at("Pad_A");
    EXPECT_EQ(a.code, 0x700000au);
    EXPECT_EQ(a.invert, 1);
    EXPECT_FLOAT_EQ(a.threshold, 0.25f);
    EXPECT_FLOAT_EQ(a.scale, 2.0f);
    EXPECT_EQ(pad->controls.at("Pad_X").invert, 0);  // only "true" and "True" are true
    EXPECT_FLOAT_EQ(pad->controls.at("Pad_X").scale, 1.0f);

    const int32_t confirm = m.ButtonIndex("Confirm");
    // Both Confirm elements share one button, index 0. The second element adds its chord to that
    // button instead of making a new one, so chord 0 is Enter and chord 1 is LeftControl with
    // Space.
    ASSERT_EQ(confirm, 0);
    const std::vector<ChordDef>& chords = m.ChordsOf(confirm);
    ASSERT_EQ(chords.size(), 2u);
    EXPECT_EQ(chords[1].count, 2u);
    EXPECT_STREQ(chords[1].names[1].CStr(), "KB_Key_Space");
    EXPECT_EQ(chords[1].transparent, 1);
    EXPECT_EQ(chords[1].spanning, 1);
    const std::vector<ValueBindingDef>& zoom = m.BindingsOf(m.ValueIndex("Zoom"));
    ASSERT_EQ(zoom.size(), 2u);
    EXPECT_EQ(zoom[0].invert, 1);
    EXPECT_FLOAT_EQ(zoom[0].threshold, 0.2f);
    EXPECT_EQ(zoom[1].transparent, 1);
    EXPECT_FLOAT_EQ(zoom[1].scale, 2.0f);
    // Up and down hold button indices and value holds a value index. Zoom and Later are both
    // declared after the axis in the source, yet both must be resolved. The source names nothing
    // for control, so it is -1.
    const AxisDef axis = m.AxisOf(m.AxisIndex("ZoomAxis"));
    EXPECT_EQ(axis.up, confirm);
    EXPECT_EQ(axis.down, m.ButtonIndex("Later"));
    EXPECT_EQ(axis.control, -1);
    EXPECT_EQ(axis.value, m.ValueIndex("Zoom"));
    const PositionDef stick = m.PositionOf(m.PositionIndex("Stick"));
    EXPECT_EQ(stick.x, m.AxisIndex("ZoomAxis"));
    // The position names only an X axis; the missing Y is stored as -1, not as index 0, which
    // would be a real axis.
    EXPECT_EQ(stick.y, -1);
    Unload(h);
}

TEST_F(ControlsResources, ADamagedControlsResourceRefusesItsArchiveNamingIt)
{
    // Each damage in turn on the control set's block: a text slot holding file bytes in place of
    // its fix-up, and a button count past the buttons' array.
    for (int damage = 0; damage < 2; ++damage)
    {
        // Compiled anew for each turn, so the second damage is tested on its own and not on top of
        // the first.
        ArchiveWriter::ArchiveDesc desc = Compiled();
        ArchiveWriter::PartDesc& part = desc.parts[0];
        const uint32_t setBlock = 1;
        if (damage == 0)
        {
            // Runs backwards over an unsigned index: the test `i-- > 0` compares before
            // decrementing, so the body sees the last element down to 0 without wrapping. Only the
            // last fix-up that belongs to the set's block is damaged.
            for (size_t i = part.pointerFixups.size(); i-- > 0;)
                if (part.pointerFixups[i].slotBlock == setBlock)
                {
                    const uint64_t raw = 0x00007F0000001000ull;
                    std::memcpy(part.blocks[setBlock].bytes.data() + part.pointerFixups[i].slotOffset, &raw, 8);
                    // With its fix-up gone, nothing tells the loader to patch this slot, so the
                    // raw value written above stays in it. Erasing invalidates positions in the
                    // vector, but the loop is left at once.
                    part.pointerFixups.erase(part.pointerFixups.begin() + long(i));
                    break;
                }
        }
        else
            part.blocks[setBlock].bytes[32] = 200;
        const std::string name = "damaged" + std::to_string(damage);
        Write(name, desc);
        // Has to exist before the load, since the refusal is logged while the archive is loading.
        CapturedLogLines refusals("refused");
        ResourceArchiveHandle* h = Load(name);
        // A refused archive still yields a handle. The failure shows only in its state, and the
        // handle has to be unloaded like any other.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(ArchiveLoadState(h), -1) << damage;
        // Exactly one line: the refusal is reported once for the archive, and that line names both
        // the entry and its type.
        ASSERT_EQ(refusals.Lines().size(), 1u) << damage;
        EXPECT_NE(refusals.Lines()[0].find("the data of GameControls does not hold the layout of its type LogicalControls"),
                  std::string::npos)
            << refusals.Lines()[0];
        Unload(h);
    }
}

TEST(ControlsCompile, SourcesThatCannotBeSaidExactlyFailNamingTheFault)
{
    struct Case
    {
        const char* source;
        const char* reason;
    };
    // Each reason is a fragment looked for in the message, not the whole text. The first source
    // has the bindings a to e in one chord, one more than the four allowed; the last never closes
    // its root, so it fails in the XML parser before any element is judged.
    const Case cases[] = {
        {"<LogicalControls><LogicalButton Name=\"B\"><Chord><Binding>a</Binding><Binding>b</Binding>"
         "<Binding>c</Binding><Binding>d</Binding><Binding>e</Binding></Chord></LogicalButton></LogicalControls>",
         "more than four Bindings"},
        {"<LogicalControls><Include File=\"Other.xml\"/></LogicalControls>", "cannot include"},
        {"<LogicalControls><LogicalKnob Name=\"K\"/></LogicalControls>", "unknown element LogicalKnob"},
        {"<LogicalControls><LogicalValue Name=\"V\"><Binding Scale=\"big\">x</Binding></LogicalValue></LogicalControls>",
         "Scale \"big\" is not a number"},
        {"<LogicalControls><LogicalButton><Chord/></LogicalButton></LogicalControls>", "without a Name"},
        {"<InputDevice ID=\"P\" Type=\"Joystick\"/>", "Type \"Joystick\" is none of"},
        {"<InputDevice Type=\"Mouse\"/>", "without an ID"},
        {"<InputDevice ID=\"P\" Type=\"Mouse\"><Button/></InputDevice>", "unknown element Button"},
        {"<Controls/>", "unknown root element"},
        {"<LogicalControls>", "XML line"},
    };
    for (const Case& c : cases)
    {
        ArchiveWriter::ArchiveDesc desc;
        // AddControlsXml takes a part by reference, so one has to exist before parts[0] is used.
        desc.parts.emplace_back();
        std::string error;
        EXPECT_FALSE(ArchiveWriter::AddControlsXml(desc, desc.parts[0], "Bad", c.source, &error)) << c.source;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the message begins with the resource's name.
        EXPECT_EQ(error.rfind("Bad: ", 0), 0u) << error;
        // A failed compile must not leave a half-made entry in the description.
        EXPECT_TRUE(desc.entries.empty());
    }
}
