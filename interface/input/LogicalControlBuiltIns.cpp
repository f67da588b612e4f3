// The built-in definitions: the keyboard and mouse devices every program has, and the editor's
// buttons, added around the loaded definitions at start-up.
#include "interface/input/LogicalControlManager.h"

namespace
{
// Each row gives the name that chords use, then the physical name that AddDevice turns into a code
// with InputCodeNames::FromName. A misspelt physical name does not fail there: it yields the
// keyboard's default code, so the row would stand for that control instead. The two spellings may
// differ in case, as in "KB_Key_Semicolon" and "Key_SemiColon", because the code lookup ignores
// ASCII case. The flags are 0, so nothing is inverted, and 0 and 1 are the threshold and scale
// that LoadDevice also falls back to.
const DeviceControlRecord kBuiltInKeyboardControls[] = {
    {"KB_Key_Escape", "Key_Escape", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_1", "Key_1", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_2", "Key_2", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_3", "Key_3", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_4", "Key_4", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_5", "Key_5", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_6", "Key_6", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_7", "Key_7", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_8", "Key_8", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_9", "Key_9", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_0", "Key_0", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Minus", "Key_Minus", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Equals", "Key_Equals", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_1", "Key_Numpad_1", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_2", "Key_Numpad_2", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_3", "Key_Numpad_3", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_4", "Key_Numpad_4", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_5", "Key_Numpad_5", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_6", "Key_Numpad_6", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_7", "Key_Numpad_7", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_8", "Key_Numpad_8", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_9", "Key_Numpad_9", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_0", "Key_Numpad_0", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_Add", "Key_Numpad_Add", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_Subtract", "Key_Numpad_Subtract", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_Divide", "Key_Numpad_Divide", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_Multiply", "Key_Numpad_Multiply", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_Decimal", "Key_Numpad_Decimal", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Numpad_Enter", "Key_Numpad_Enter", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_LeftArrow", "Key_LeftArrow", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_RightArrow", "Key_RightArrow", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_UpArrow", "Key_UpArrow", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_DownArrow", "Key_DownArrow", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_LeftControl", "Key_LeftControl", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_RightControl", "Key_RightControl", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_LeftShift", "Key_LeftShift", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_RightShift", "Key_RightShift", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_LeftAlt", "Key_LeftAlt", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_RightAlt", "Key_RightAlt", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_ScrollLock", "Key_ScrollLock", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_A", "Key_A", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_B", "Key_B", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_C", "Key_C", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_D", "Key_D", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_E", "Key_E", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F", "Key_F", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_G", "Key_G", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_H", "Key_H", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_I", "Key_I", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_J", "Key_J", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_K", "Key_K", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_L", "Key_L", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_M", "Key_M", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_N", "Key_N", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_O", "Key_O", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_P", "Key_P", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Q", "Key_Q", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_R", "Key_R", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_S", "Key_S", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_T", "Key_T", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_U", "Key_U", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_V", "Key_V", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_W", "Key_W", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_X", "Key_X", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Y", "Key_Y", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Z", "Key_Z", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_LeftBracket", "Key_LeftBracket", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_RightBracket", "Key_RightBracket", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Semicolon", "Key_SemiColon", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Apostrophe", "Key_Apostrophe", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_OEM_102", "Key_OEM_102", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Backslash", "Key_BackSlash", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Comma", "Key_Comma", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Period", "Key_Period", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Slash", "Key_Slash", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Grave", "Key_Grave", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Space", "Key_Space", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Enter", "Key_Enter", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Backspace", "Key_Backspace", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Tab", "Key_Tab", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Home", "Key_Home", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_End", "Key_End", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_PageUp", "Key_PageUp", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_PageDown", "Key_PageDown", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Insert", "Key_Insert", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_Delete", "Key_Delete", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F1", "Key_F1", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F2", "Key_F2", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F3", "Key_F3", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F4", "Key_F4", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F5", "Key_F5", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F6", "Key_F6", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F7", "Key_F7", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F8", "Key_F8", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F9", "Key_F9", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F10", "Key_F10", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F11", "Key_F11", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F12", "Key_F12", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F13", "Key_F13", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F14", "Key_F14", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_F15", "Key_F15", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_GreenModifier", "Key_GreenModifier", 0, {}, 0.0f, 1.0f, 0},
    {"KB_Key_OrangeModifier", "Key_OrangeModifier", 0, {}, 0.0f, 1.0f, 0},
};
// NameDeviceSet enters these as further names of the one keyboard set, so DeviceSet("Mobile
// Keyboard") and DeviceSet("Keyboard") return the same pointer.
const char* const kBuiltInKeyboardAlternateIds[] = {"XB360 Keyboard", "Mobile Keyboard", "WinRTKeyboard"};
// The numbers are 3 alternate ids, 103 controls and record type 2, which ControlsClassOfRecordType
// maps to the keyboard class. AddDevice uses the counts as loop limits, so they must move with the
// arrays: too high a count reads past the end, too low a one drops the last rows. "Key_Enter" is a
// physical name, since a start binding goes through FromName and not through the control names
// above.
const InputDeviceRecord kBuiltInKeyboard = {"Keyboard", "Key_Enter", kBuiltInKeyboardAlternateIds, kBuiltInKeyboardControls,
                                            3, 103, 2, {}};

// Buttons and axes share one row form; only the physical name, looked up in the mouse's table,
// tells them apart.
const DeviceControlRecord kBuiltInMouseControls[] = {
    {"Mouse_Button1", "Button1", 0, {}, 0.0f, 1.0f, 0},
    {"Mouse_Button2", "Button2", 0, {}, 0.0f, 1.0f, 0},
    {"Mouse_Button3", "Button3", 0, {}, 0.0f, 1.0f, 0},
    {"Mouse_Button4", "Button4", 0, {}, 0.0f, 1.0f, 0},
    {"Mouse_XAxis", "XAxis", 0, {}, 0.0f, 1.0f, 0},
    {"Mouse_YAxis", "YAxis", 0, {}, 0.0f, 1.0f, 0},
    {"Mouse_ZAxis", "ZAxis", 0, {}, 0.0f, 1.0f, 0},
};
const char* const kBuiltInMouseAlternateIds[] = {"XB360 Mouse", "WinRTMouse"};
// The numbers are 2 alternate ids, 7 controls and record type 3. Record types have a numbering of
// their own: 3 is the mouse here, while InputDeviceClass::Mouse is 1 and the enum's 3 is PCPad. A
// new mouse row needs the 7 changed by hand.
const InputDeviceRecord kBuiltInMouse = {"Mouse", "Button1", kBuiltInMouseAlternateIds, kBuiltInMouseControls, 2, 7, 3, {}};

// In these array names the first number is the button's row in kEditorButtons and the second is
// the chord's place among that button's chords. kEditorChordNames15_1 is thus the second chord of
// row 15, fEditor_RedoHotkey: right control with Y.
const char* const kEditorChordNames0_0[] = {"Mouse_Button1"};
const char* const kEditorChordNames1_0[] = {"Mouse_Button2"};
const char* const kEditorChordNames2_0[] = {"KB_Key_LeftAlt"};
// Left and right shift are separate controls, so a button that accepts either needs two chords of
// one name. Both names in one array would make a single chord of the two keys.
const char* const kEditorChordNames3_0[] = {"KB_Key_LeftShift"};
const char* const kEditorChordNames3_1[] = {"KB_Key_RightShift"};
const char* const kEditorChordNames4_0[] = {"KB_Key_LeftControl"};
const char* const kEditorChordNames4_1[] = {"KB_Key_RightControl"};
const char* const kEditorChordNames5_0[] = {"Mouse_Button1"};
const char* const kEditorChordNames6_0[] = {"Mouse_Button3"};
// Zoom, free look and cancel all name Mouse_Button2 but have an array each, so one can be rebound
// without changing the others.
const char* const kEditorChordNames7_0[] = {"Mouse_Button2"};
const char* const kEditorChordNames8_0[] = {"Mouse_Button2"};
const char* const kEditorChordNames9_0[] = {"KB_Key_W"};
const char* const kEditorChordNames10_0[] = {"KB_Key_S"};
const char* const kEditorChordNames11_0[] = {"KB_Key_A"};
const char* const kEditorChordNames12_0[] = {"KB_Key_D"};
const char* const kEditorChordNames13_0[] = {"KB_Key_E"};
const char* const kEditorChordNames14_0[] = {"KB_Key_C"};
// Two names in one array form a single chord, and its entry in kEditorChords must then say 2. With
// 1 there, the loader would read only the control key and redo would lose its Y.
const char* const kEditorChordNames15_0[] = {"KB_Key_LeftControl", "KB_Key_Y"};
const char* const kEditorChordNames15_1[] = {"KB_Key_RightControl", "KB_Key_Y"};
const char* const kEditorChordNames16_0[] = {"KB_Key_LeftControl", "KB_Key_Z"};
const char* const kEditorChordNames16_1[] = {"KB_Key_RightControl", "KB_Key_Z"};
const char* const kEditorChordNames17_0[] = {"KB_Key_Q"};
// W serves three buttons: alone it is camera forward (row 9) and position (row 19), and with shift
// it cycles the position space (this row, 18). These records only list names; they do not rank the
// buttons that share a key.
const char* const kEditorChordNames18_0[] = {"KB_Key_LeftShift", "KB_Key_W"};
const char* const kEditorChordNames18_1[] = {"KB_Key_RightShift", "KB_Key_W"};
const char* const kEditorChordNames19_0[] = {"KB_Key_W"};
const char* const kEditorChordNames20_0[] = {"KB_Key_LeftShift", "KB_Key_E"};
const char* const kEditorChordNames20_1[] = {"KB_Key_RightShift", "KB_Key_E"};
const char* const kEditorChordNames21_0[] = {"KB_Key_E"};
const char* const kEditorChordNames22_0[] = {"KB_Key_LeftShift", "KB_Key_R"};
const char* const kEditorChordNames22_1[] = {"KB_Key_RightShift", "KB_Key_R"};
const char* const kEditorChordNames23_0[] = {"KB_Key_R"};
const char* const kEditorChordNames24_0[] = {"KB_Key_LeftShift", "KB_Key_X"};
const char* const kEditorChordNames24_1[] = {"KB_Key_RightShift", "KB_Key_X"};
const char* const kEditorChordNames25_0[] = {"KB_Key_X"};
const char* const kEditorChordNames26_0[] = {"KB_Key_F"};
const char* const kEditorChordNames27_0[] = {"KB_Key_Delete"};
const char* const kEditorChordNames28_0[] = {"KB_Key_LeftControl", "KB_Key_D"};
const char* const kEditorChordNames28_1[] = {"KB_Key_RightControl", "KB_Key_D"};
const char* const kEditorChordNames29_0[] = {"KB_Key_LeftControl", "KB_Key_N"};
const char* const kEditorChordNames29_1[] = {"KB_Key_RightControl", "KB_Key_N"};

// The order matters, because kEditorButtons points into this array by position and a button's
// chords must lie next to each other. Inserting an entry moves the later ones up by one, and their
// offsets must follow. An entry holds the names, their count and the flags; with flags of 0 a
// chord is neither spanning nor transparent. AddControlSet reads at most 4 names of a chord.
const ChordRecord kEditorChords[] = {
    {kEditorChordNames0_0, 1, 0, {}},
    {kEditorChordNames1_0, 1, 0, {}},
    {kEditorChordNames2_0, 1, 0, {}},
    {kEditorChordNames3_0, 1, 0, {}},
    {kEditorChordNames3_1, 1, 0, {}},
    {kEditorChordNames4_0, 1, 0, {}},
    {kEditorChordNames4_1, 1, 0, {}},
    {kEditorChordNames5_0, 1, 0, {}},
    {kEditorChordNames6_0, 1, 0, {}},
    {kEditorChordNames7_0, 1, 0, {}},
    {kEditorChordNames8_0, 1, 0, {}},
    {kEditorChordNames9_0, 1, 0, {}},
    {kEditorChordNames10_0, 1, 0, {}},
    {kEditorChordNames11_0, 1, 0, {}},
    {kEditorChordNames12_0, 1, 0, {}},
    {kEditorChordNames13_0, 1, 0, {}},
    {kEditorChordNames14_0, 1, 0, {}},
    {kEditorChordNames15_0, 2, 0, {}},
    {kEditorChordNames15_1, 2, 0, {}},
    {kEditorChordNames16_0, 2, 0, {}},
    {kEditorChordNames16_1, 2, 0, {}},
    {kEditorChordNames17_0, 1, 0, {}},
    {kEditorChordNames18_0, 2, 0, {}},
    {kEditorChordNames18_1, 2, 0, {}},
    {kEditorChordNames19_0, 1, 0, {}},
    {kEditorChordNames20_0, 2, 0, {}},
    {kEditorChordNames20_1, 2, 0, {}},
    {kEditorChordNames21_0, 1, 0, {}},
    {kEditorChordNames22_0, 2, 0, {}},
    {kEditorChordNames22_1, 2, 0, {}},
    {kEditorChordNames23_0, 1, 0, {}},
    {kEditorChordNames24_0, 2, 0, {}},
    {kEditorChordNames24_1, 2, 0, {}},
    {kEditorChordNames25_0, 1, 0, {}},
    {kEditorChordNames26_0, 1, 0, {}},
    {kEditorChordNames27_0, 1, 0, {}},
    {kEditorChordNames28_0, 2, 0, {}},
    {kEditorChordNames28_1, 2, 0, {}},
    {kEditorChordNames29_0, 2, 0, {}},
    {kEditorChordNames29_1, 2, 0, {}},
};
// A row is a name, its first chord and its number of chords. The first chord is the sum of the
// counts before it: rows 0 to 2 have one each, so row 3 starts at 3, and as that row has two, row
// 4 starts at 5. The last row starts at 38 and takes 2, which ends exactly at the 40 entries of
// kEditorChords.
const ButtonRecord kEditorButtons[] = {
    {"fEditor_SelectButton", kEditorChords + 0, 1, 0},
    {"fEditor_CancelButton", kEditorChords + 1, 1, 0},
    {"fEditor_CameraModifierButton", kEditorChords + 2, 1, 0},
    {"fEditor_MultiSelectModifierButton", kEditorChords + 3, 2, 0},
    {"fEditor_SelectionRemovalModifierButton", kEditorChords + 5, 2, 0},
    {"fEditor_CameraOrbitButton", kEditorChords + 7, 1, 0},
    {"fEditor_CameraPanningButton", kEditorChords + 8, 1, 0},
    {"fEditor_CameraZoomButton", kEditorChords + 9, 1, 0},
    {"fEditor_CameraFreeLookButton", kEditorChords + 10, 1, 0},
    {"fEditor_CameraForwardButton", kEditorChords + 11, 1, 0},
    {"fEditor_CameraBackwardButton", kEditorChords + 12, 1, 0},
    {"fEditor_CameraStrafeLeftButton", kEditorChords + 13, 1, 0},
    {"fEditor_CameraStrafeRightButton", kEditorChords + 14, 1, 0},
    {"fEditor_CameraStrafeUpButton", kEditorChords + 15, 1, 0},
    {"fEditor_CameraStrafeDownButton", kEditorChords + 16, 1, 0},
    {"fEditor_RedoHotkey", kEditorChords + 17, 2, 0},
    {"fEditor_UndoHotkey", kEditorChords + 19, 2, 0},
    {"fEditor_SelectionOnlyHotkey", kEditorChords + 21, 1, 0},
    {"fEditor_CyclePositionSpaceHotkey", kEditorChords + 22, 2, 0},
    {"fEditor_PositionHotkey", kEditorChords + 24, 1, 0},
    {"fEditor_CycleRotationSpaceHotkey", kEditorChords + 25, 2, 0},
    {"fEditor_RotationHotkey", kEditorChords + 27, 1, 0},
    {"fEditor_CycleScaleSpaceHotkey", kEditorChords + 28, 2, 0},
    {"fEditor_ScaleHotkey", kEditorChords + 30, 1, 0},
    {"fEditor_NextSnappingStrategyHotkey", kEditorChords + 31, 2, 0},
    {"fEditor_ToggleSnappingHotkey", kEditorChords + 33, 1, 0},
    {"fEditor_ZoomToExtentsHotkey", kEditorChords + 34, 1, 0},
    {"fDataEditor_DeleteSelectionHotkey", kEditorChords + 35, 1, 0},
    {"fDataEditor_DuplicateSelectionHotkey", kEditorChords + 36, 2, 0},
    {"fDataEditor_NewPointHotkey", kEditorChords + 38, 2, 0},
};
// Only buttons are defined: 30 is their count, and the zero counts for values, axes and positions
// keep AddControlSet from touching the null pointers. Adding a record appends, so adding this one
// twice would give each button its chords twice.
const LogicalControlsRecord kBuiltInEditorControls = {kEditorButtons, nullptr, nullptr, nullptr, 30, 0, 0, 0, 0};
// The record holds 103 as a literal, so a row added or removed stops the build here as a sign that
// the count in kBuiltInKeyboard must change too.
static_assert(sizeof(kBuiltInKeyboardControls) / sizeof(kBuiltInKeyboardControls[0]) == 103, "103 keyboard controls");
// This guards the count in kBuiltInEditorControls in the same way. It covers the number of rows
// only, not the chord offsets and chord counts inside them.
static_assert(sizeof(kEditorButtons) / sizeof(kEditorButtons[0]) == 30, "30 editor buttons");
} // namespace

// The record and the arrays it points to have static storage, so the reference stays valid for the
// whole run and the caller has nothing to free.
const InputDeviceRecord& LogicalControlManager::BuiltInKeyboard()
{
    return kBuiltInKeyboard;
}

// The mouse and keyboard records share no id, so it makes no difference which of the two is added
// first.
const InputDeviceRecord& LogicalControlManager::BuiltInMouse()
{
    return kBuiltInMouse;
}

// This record is of the kind AddControlSet takes, not AddDevice. InputSystem::Init itself adds
// only the two device records.
const LogicalControlsRecord& LogicalControlManager::BuiltInEditorControls()
{
    return kBuiltInEditorControls;
}
