// The fixed name tables of the input device classes and the conversions between names and codes.
#include "interface/input/InputCodeNames.h"

#include "kestro/src/core/input/InputControlId.h"
#include "kestro/src/core/input/InputDevice.h"
#include "kestro/src/core/input/InputDeviceManager.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// Converts between control names and input codes. A code made from a name is its class's base plus
// a control index, and that index is the name's position in the class's table plus the row's first
// index. FromName finds the position by binary search over a sorted list of indices built on first
// use; NameInClass goes back by plain subtraction. The order of the tables therefore decides the
// codes: inserting, moving or removing a name shifts the code of every name behind it.
const char* const kMouseNames[] = {
    "Button1", "Button2", "Button3", "Button4", "XAxis", "YAxis", "ZAxis",
};
// Indices here are one above the position: Key_Escape is 1, Key_Q at position 15 is 16, and
// Key_OrangeModifier at the end is 146.
const char* const kKeyboardNames[] = {
    "Key_Escape", "Key_1", "Key_2", "Key_3", "Key_4", "Key_5", "Key_6", "Key_7", "Key_8", "Key_9",
    "Key_0", "Key_Minus", "Key_Equals", "Key_Backspace", "Key_Tab", "Key_Q", "Key_W", "Key_E",
    "Key_R", "Key_T", "Key_Y", "Key_U", "Key_I", "Key_O", "Key_P", "Key_LeftBracket",
    "Key_RightBracket", "Key_Enter", "Key_LeftControl", "Key_A", "Key_S", "Key_D", "Key_F", "Key_G",
    "Key_H", "Key_J", "Key_K", "Key_L", "Key_SemiColon", "Key_Apostrophe", "Key_Grave",
    "Key_LeftShift", "Key_BackSlash", "Key_Z", "Key_X", "Key_C", "Key_V", "Key_B", "Key_N", "Key_M",
    "Key_Comma", "Key_Period", "Key_Slash", "Key_RightShift", "Key_Numpad_Multiply", "Key_LeftAlt",
    "Key_Space", "Key_CapsLock", "Key_F1", "Key_F2", "Key_F3", "Key_F4", "Key_F5", "Key_F6",
    "Key_F7", "Key_F8", "Key_F9", "Key_F10", "Key_NumLock", "Key_ScrollLock", "Key_Numpad_7",
    "Key_Numpad_8", "Key_Numpad_9", "Key_Numpad_Subtract", "Key_Numpad_4", "Key_Numpad_5",
    "Key_Numpad_6", "Key_Numpad_Add", "Key_Numpad_1", "Key_Numpad_2", "Key_Numpad_3",
    "Key_Numpad_0", "Key_Numpad_Decimal", "Key_OEM_102", "Key_F11", "Key_F12", "Key_F13", "Key_F14",
    "Key_F15", "Key_Kana", "Key_ABNT_C1", "Key_Convert", "Key_NoConvert", "Key_Yen", "Key_ABNT_C2",
    "Key_Numpad_Equals", "Key_PrevTrack", "Key_AT", "Key_Colon", "Key_Underline", "Key_Kanji",
    "Key_Stop", "Key_AX", "Key_Unlabeled", "Key_NextTrack", "Key_Numpad_Enter", "Key_RightControl",
    "Key_Mute", "Key_Calculator", "Key_PlayPause", "Key_MediaStop", "Key_VolumeDown",
    "Key_VolumeUp", "Key_WebHome", "Key_Numpad_Comma", "Key_Numpad_Divide", "Key_SYSRQ",
    "Key_RightAlt", "Key_Pause", "Key_Home", "Key_UpArrow", "Key_PageUp", "Key_LeftArrow",
    "Key_RightArrow", "Key_End", "Key_DownArrow", "Key_PageDown", "Key_Insert", "Key_Delete",
    "Key_LeftWin", "Key_RightWin", "Key_Apps", "Key_Power", "Key_Sleep", "Key_Wake",
    "Key_WebSearch", "Key_WebFavourites", "Key_WebRefresh", "Key_WebStop", "Key_WebForward",
    "Key_WebBack", "Key_MyComputer", "Key_Mail", "Key_MediaSelect", "Key_GreenModifier",
    "Key_OrangeModifier",
};
const char* const kPCPadNames[] = {
    "Button1", "Button2", "Button3", "Button4", "Button5", "Button6", "Button7", "Button8",
    "Button9", "Button10", "Button11", "Button12", "Button13", "Button14", "Button15", "Button16",
    "Button17", "Button18", "Button19", "Button20", "Button21", "Button22", "Button23", "Button24",
    "Button25", "Button26", "Button27", "Button28", "Button29", "Button30", "Button31", "Button32",
    "POV1Up", "POV1Right", "POV1Down", "POV1Left", "POV2Up", "POV2Right", "POV2Down", "POV2Left",
    "POV3Up", "POV3Right", "POV3Down", "POV3Left", "POV4Up", "POV4Right", "POV4Down", "POV4Left",
    "XAxis", "YAxis", "ZAxis", "RXAxis", "RYAxis", "RZAxis", "UAxis", "VAxis",
};
const char* const kDRCNames[] = {
    "But_A", "But_B", "But_X", "But_Y", "But_DPadUp", "But_DPadDown", "But_DPadLeft",
    "But_DPadRight", "But_Plus", "But_Minus", "But_Home", "But_L", "But_R", "But_ZL", "But_ZR",
    "Axis_LeftStickX", "Axis_LeftStickY", "Axis_RightStickX", "Axis_RightStickY", "Pointer_X",
    "Pointer_Y", "Pointer_Valid", "But_Touch",
};
const char* const kXB360PadNames[] = {
    "But_DPadUp", "But_DPadDown", "But_DPadLeft", "But_DPadRight", "But_Start", "But_Back",
    "But_LeftThumb", "But_RightThumb", "But_LeftTrigger", "But_RightTrigger", "But_A", "But_B",
    "But_X", "But_Y", "Axis_LStickX", "Axis_LStickY", "Axis_RStickX", "Axis_RStickY",
    "Axis_LTrigger", "Axis_RTrigger", "But_Unplugged",
};
const char* const kASBPadNames[] = {
    "But_DPadUp", "But_DPadDown", "But_DPadLeft", "But_DPadRight", "But_Start", "But_Back",
    "But_LeftThumb", "But_RightThumb", "But_LeftTrigger", "But_RightTrigger", "But_A", "But_B",
    "But_X", "But_Y", "Axis_LStickX", "Axis_LStickY", "Axis_RStickX", "Axis_RStickY",
    "Axis_LTrigger", "Axis_RTrigger", "But_PlayPause", "But_Rewind", "But_FastForward",
    "But_Unplugged",
};

// Ties a device class to its name table and to the two index rules that FromName and NameInClass
// share. A table's position 0 corresponds to firstIndex, while defaultIndex is already a control
// index and gets no firstIndex added.
struct InputClassRow
{
    InputDeviceClass cls;
    const char* name;
    const char* const* table;
    uint32_t count;
    uint32_t firstIndex;    // index of the table's first entry (the keyboard counts from 1)
    uint32_t defaultIndex;  // control index of an unknown name
};

// Rows are found by class, so their order is free, but each count is written by hand and must
// match its table, as the searches rely on it. The defaults name real controls: index 10 is But_A
// on both the XB360Pad and ASBPad, and index 1 is Key_Escape on the keyboard.
constexpr InputClassRow kInputClassRows[] = {
    {InputDeviceClass::Mouse, "Mouse", kMouseNames, 7, 0, 0},
    {InputDeviceClass::Keyboard, "Keyboard", kKeyboardNames, 146, 1, 1},
    {InputDeviceClass::PCPad, "PCPad", kPCPadNames, 56, 0, 0},
    {InputDeviceClass::DRC, "DRC", kDRCNames, 23, 0, 0},
    {InputDeviceClass::XB360Pad, "XB360Pad", kXB360PadNames, 21, 0, 10},
    {InputDeviceClass::ASBPad, "ASBPad", kASBPadNames, 24, 0, 10},
};
static_assert(sizeof(kKeyboardNames) / sizeof(kKeyboardNames[0]) == 146, "the keyboard table keeps 146 keys");
static_assert(sizeof(kPCPadNames) / sizeof(kPCPadNames[0]) == 56, "the PC pad table keeps 56 controls");

// Null for a class without a row, InputDeviceClass::None among them; callers test for it before
// using the table.
const InputClassRow* InputClassRowOf(InputDeviceClass c)
{
    for (const InputClassRow& row : kInputClassRows)
        if (row.cls == c)
            return &row;
    return nullptr;
}

// Folds ASCII letters only and expects both names to be non-null.
bool InputNameEqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // The loop stops at the shorter name's end, so this is true only when both ended together;
    // "Key" and "Key_1" differ here.
    return *a == *b;
}

// The order of InputNameEqualsIgnoringCase: ASCII letters folded to lower case, a prefix first.
int InputNameCompareIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        // Leaving on x == 0 covers two equal names and keeps the walk from passing their end. When
        // one name is a prefix of the other, its terminator compares lowest: Button1 sorts before
        // Button10, and Button10 before Button2.
        if (x != y || x == 0)
            return int(x) - int(y);
    }
}

constexpr uint32_t kInputClassRowCount = sizeof(kInputClassRows) / sizeof(kInputClassRows[0]);
// The width of each sorted order. A longer table needs this raised, and the assertion below stops
// the build until it is.
constexpr uint32_t kLongestInputTable = 146;
constexpr bool InputTablesFitTheirOrder()
{
    for (const InputClassRow& row : kInputClassRows)
        if (row.count > kLongestInputTable)
            return false;
    return true;
}
static_assert(InputTablesFitTheirOrder(), "every name table fits its sorted order");

// Each table's indices sorted by name and, among names equal but for case, by index: the first
// of an equal run is the one the table order finds first. Bindings are read by the hundred from
// controls files, and a linear walk of the keyboard's 146 names per binding dominated their load.
const uint16_t* InputNameOrder(const InputClassRow& row)
{
    // Initialised once, on the first call, for all classes together. C++ makes that initialisation
    // thread-safe, and the orders are only read afterwards, so the returned pointer stays good for
    // later calls.
    static const auto orders = [] {
        std::array<std::array<uint16_t, kLongestInputTable>, kInputClassRowCount> o{};
        for (uint32_t r = 0; r < kInputClassRowCount; ++r)
        {
            const InputClassRow& rr = kInputClassRows[r];
            for (uint32_t i = 0; i < rr.count; ++i)
                o[r][i] = uint16_t(i);
            // Sorts just the first count entries; the zeros that pad shorter tables must stay out
            // of the range, or index 0 would appear repeatedly. std::sort is not stable, so equal
            // names need the index comparison to keep table order.
            std::sort(o[r].begin(), o[r].begin() + rr.count, [&rr](uint16_t x, uint16_t y) {
                const int c = InputNameCompareIgnoringCase(rr.table[x], rr.table[y]);
                return c < 0 || (c == 0 && x < y);
            });
        }
        return o;
    }();
    // The row's place in kInputClassRows selects its order, so the argument must refer to an
    // element of that array and not to a copy.
    return orders[size_t(&row - kInputClassRows)].data();
}
} // namespace

namespace InputCodeNames
{
// Ignores case, and gives None for a null or unknown name.
InputDeviceClass ClassFromName(const char* name)
{
    if (name)
        for (const InputClassRow& row : kInputClassRows)
            if (InputNameEqualsIgnoringCase(row.name, name))
                return row.cls;
    return InputDeviceClass::None;
}

const char* ClassName(InputDeviceClass c)
{
    const InputClassRow* row = InputClassRowOf(c);
    return row ? row->name : nullptr;
}

// The count may be null when the caller does not want it; for a class without a row it is set to 0
// and the result is null.
const char* const* Table(InputDeviceClass c, uint32_t* count)
{
    const InputClassRow* row = InputClassRowOf(c);
    if (count)
        *count = row ? row->count : 0;
    return row ? row->table : nullptr;
}

// Gives 0 only for lack of a row. A null or unknown name yields the class's default control, so
// the result does not tell a misspelt name from a real one.
InputCode FromName(InputDeviceClass c, const char* name)
{
    const InputClassRow* row = InputClassRowOf(c);
    if (!row)
        return 0;
    if (name)
    {
        const uint16_t* order = InputNameOrder(*row);
        uint32_t lo = 0, hi = row->count;
        // Narrows to the first name not less than the one sought, using the same comparison the
        // order was sorted with; a different one could miss names that are present.
        while (lo < hi)
        {
            const uint32_t mid = (lo + hi) / 2;
            if (InputNameCompareIgnoringCase(row->table[order[mid]], name) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        // lo equals count when every name sorts before the one sought, so the bound is tested
        // before order is read. For the keyboard, "key_q" finds position 15 and gives the class
        // base plus 16.
        if (lo < row->count && InputNameCompareIgnoringCase(row->table[order[lo]], name) == 0)
            return ClassBase(c) + order[lo] + row->firstIndex;
    }
    return ClassBase(c) + row->defaultIndex;
}

const char* NameInClass(InputDeviceClass c, InputCode code)
{
    const InputClassRow* row = InputClassRowOf(c);
    if (!row)
        return nullptr;
    const uint32_t index = code & kIndexMask;
    // Rejects indices on both sides of the table. The keyboard accepts 1 to 146: 0 falls below
    // firstIndex, and 147 would be position 146, one past the end.
    if (index < row->firstIndex || index - row->firstIndex >= row->count)
        return nullptr;
    return row->table[index - row->firstIndex];
}

fStringA Name(InputCode code)
{
    // The device's own class picks the table, not the code's class bits.
    InputDeviceManager* devices = InputDeviceManager::Get();
    // The text falls back to "Unknown Device" without a manager or device, and also when the
    // device exists but its table has no such index.
    InputDevice* device = devices ? devices->GetDevice(code & kDeviceMask) : nullptr;
    const char* name = device ? NameInClass(ClassOf(device->GetKind()), code) : nullptr;
    return fStringA(name ? name : "Unknown Device");
}

float Threshold(InputCode code)
{
    // The bits from 28 up select the threshold, so it depends on that part of the code and not on
    // the control index.
    return InputIds::kThresholds[code >> 28];
}
} // namespace InputCodeNames
