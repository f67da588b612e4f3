// Input codes and names: every name of the six tables round-trips in any case, unknown names give
// the class default, thresholds follow the level bits, and a code's name comes from the table of
// the device in its slot.
#include "FakeInputDevices.h"
#include "interface/input/InputCodeNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// Pins the mapping between control names and numeric codes in both directions. A code carries its
// class in bits 24 to 27, the device slot in bits 16 to 23 and the control's number below;
// FromName leaves the slot bits zero, so callers OR the slot in. The name and threshold tests need
// no devices, while the last one registers a fake device manager because Name looks up the device
// in the code's slot.
TEST(InputCodeNames, EveryNameRoundTripsInAnyCase)
{
    struct Row
    {
        InputDeviceClass cls;
        uint32_t count;
    };
    // The sizes are pinned, so adding a name to a table or removing one means changing its row
    // here.
    const Row rows[] = {{InputDeviceClass::Mouse, 7},     {InputDeviceClass::Keyboard, 146}, {InputDeviceClass::PCPad, 56},
                        {InputDeviceClass::DRC, 23},      {InputDeviceClass::XB360Pad, 21}, {InputDeviceClass::ASBPad, 24}};
    for (const Row& row : rows)
    {
        uint32_t count = 0;
        const char* const* table = InputCodeNames::Table(row.cls, &count);
        ASSERT_EQ(count, row.count);
        for (uint32_t i = 0; i < count; ++i)
        {
            std::string upper = table[i], lower = table[i];
            // The cast to unsigned char matters because toupper and tolower are undefined for
            // negative char values.
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const InputCode code = InputCodeNames::FromName(row.cls, upper.c_str());
            EXPECT_EQ(code, InputCodeNames::FromName(row.cls, lower.c_str()));
            // The class comes back out of the code alone, and NameInClass must return the table's
            // own spelling whatever case was looked up.
            EXPECT_EQ(InputCodeNames::ClassOf(code), row.cls);
            // Names are unique within a table except ASBPad's repeated "But_Unplugged" position.
            ASSERT_STREQ(InputCodeNames::NameInClass(row.cls, code), table[i]) << table[i];
        }
    }
}

// A name matches a table's name whole: one that is a prefix of others (itself a name or not),
// extends one, sits between two in the tables' order or is empty gives its own code or the class
// default, never a neighbour's.
TEST(InputCodeNames, ANameMatchesOnlyAWholeNameOfItsTable)
{
    // A miss gives a code that a real control also has: 0x2000001 is Key_Escape and 0x3000000 is
    // Button1, so a caller cannot tell a miss from that name by the code. Key_F has its own code
    // although Key_F1 extends it, while Key_Num is no entry and falls to the default.
    const struct
    {
        InputDeviceClass cls;
        const char* name;
        InputCode code;
    } cases[] = {
        {InputDeviceClass::Keyboard, "Key_F1", 0x200003Bu},       {InputDeviceClass::Keyboard, "key_f10", 0x2000044u},
        {InputDeviceClass::Keyboard, "Key_F", 0x2000021u},        {InputDeviceClass::Keyboard, "Key_F1x", 0x2000001u},
        {InputDeviceClass::Keyboard, "Key_Num", 0x2000001u},      {InputDeviceClass::Keyboard, "Key_NumLockX", 0x2000001u},
        {InputDeviceClass::Keyboard, "", 0x2000001u},             {InputDeviceClass::Keyboard, "Key_", 0x2000001u},
        {InputDeviceClass::Keyboard, "Key_Numpad_", 0x2000001u},  {InputDeviceClass::Keyboard, "KEY_NUMPAD_0", 0x2000052u},
        {InputDeviceClass::Keyboard, "Key_Z", 0x200002Cu},        {InputDeviceClass::Keyboard, "Key_[", 0x2000001u},
        {InputDeviceClass::PCPad, "Button1", 0x3000000u},         {InputDeviceClass::PCPad, "BUTTON10", 0x3000009u},
        {InputDeviceClass::PCPad, "Button", 0x3000000u},          {InputDeviceClass::PCPad, "POV4Left", 0x300002Fu},
        {InputDeviceClass::Mouse, "zaxis", 0x1000006u},           {InputDeviceClass::Mouse, "ZAxis2", 0x1000000u},
        {InputDeviceClass::ASBPad, "But_Unplugged", 0xa000017u},  {InputDeviceClass::XB360Pad, "But_Unplugged", 0x7000014u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputCodeNames::FromName(c.cls, c.name), c.code) << c.name;
}

TEST(InputCodeNames, FixedCodesDefaultsAndThresholds)
{
    EXPECT_EQ(InputCodeNames::FromName(InputDeviceClass::Keyboard, "kEY_eSCAPE"), 0x2000001u);
    EXPECT_EQ(InputCodeNames::FromName(InputDeviceClass::Keyboard, "Key_Escap"), 0x2000001u);
    EXPECT_EQ(InputCodeNames::FromName(InputDeviceClass::Keyboard, "Key_Numpad_Decimal"), 0x2000053u);
    EXPECT_EQ(InputCodeNames::FromName(InputDeviceClass::Keyboard, "Key_OrangeModifier"), 0x2000092u);
    EXPECT_EQ(InputCodeNames::FromName(InputDeviceClass::XB360Pad, "But_A"), 0x700000au);
    EXPECT_EQ(InputCodeNames::FromName(InputDeviceClass::XB360Pad, "No_Such"), 0x700000au);
    EXPECT_EQ(InputCodeNames::FromName(InputDeviceClass::ASBPad, "No_Such"), 0xa00000au);
    // XAxis exists in two tables, and the class passed in decides which code it gets.
    EXPECT_EQ(InputCodeNames::FromName(InputDeviceClass::Mouse, "XAxis"), 0x1000004u);
    EXPECT_EQ(InputCodeNames::FromName(InputDeviceClass::PCPad, "XAxis"), 0x3000030u);
    EXPECT_EQ(InputCodeNames::FromName(InputDeviceClass::DRC, "nothing"), 0x5000000u);
    EXPECT_EQ(InputCodeNames::ClassFromName("xb360pad"), InputDeviceClass::XB360Pad);
    // An unknown class name gives None, unlike an unknown control name, which gives a usable code.
    EXPECT_EQ(InputCodeNames::ClassFromName("Joystick"), InputDeviceClass::None);
    // The level sits in the top four bits: 3 gives 0.4, 0xC gives a negative threshold, and level
    // 0 gives 0.5 whatever the lower bits hold.
    EXPECT_EQ(InputCodeNames::Threshold(0x30000000u), 0.4f);
    EXPECT_EQ(InputCodeNames::Threshold(0xC0000000u), -0.5f);
    EXPECT_EQ(InputCodeNames::Threshold(0x02000001u), 0.5f);
}

TEST(InputCodeNames, ACodesNameComesFromTheDeviceInItsSlot)
{
    // This check has to come before the fake manager is constructed, as it covers a lookup with no
    // manager registered.
    EXPECT_STREQ(InputCodeNames::Name(0x2600001u).CStr(), "Unknown Device");
    FakeInputManager devices;
    devices.AddDevice(0x600000, "Keyboard", 0x2000000);
    devices.AddDevice(0x100000, "XB360 Pad", 0x7000000);
    EXPECT_STREQ(InputCodeNames::Name(0x2600001u).CStr(), "Key_Escape");
    // 0x710000a splits into class 0x7000000, slot 0x100000 and control 0xa, so the pad added in
    // that slot supplies the name.
    EXPECT_STREQ(InputCodeNames::Name(0x710000au).CStr(), "But_A");
    // The slot holds a pad, but control 0x99 (153) is beyond its 21 names, so the result is the
    // same as for an empty slot.
    EXPECT_STREQ(InputCodeNames::Name(0x7100099u).CStr(), "Unknown Device");
    // Slot 0x700000 has no device, so the keyboard class in the code is not enough to get
    // Key_Escape.
    EXPECT_STREQ(InputCodeNames::Name(0x2700001u).CStr(), "Unknown Device");
}
