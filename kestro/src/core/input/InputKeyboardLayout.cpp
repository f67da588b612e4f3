// US English layout. Scan codes are set-1 codes as the keyboard devices report them.
#include "kestro/src/core/input/InputKeyboardLayout.h"

#include "kestro/src/platform/KeyConstants.h"

namespace
{
struct KeyEntry
{
    uint8_t vk;
    uint8_t scan;
    char plain;
    char shifted;
};

// Shared modifiers first, so the reverse lookup finds them before the left and right keys.
constexpr KeyEntry kKeys[] = {
    {fVk::kShift, 0x2A, 0, 0}, {fVk::kControl, 0x1D, 0, 0}, {fVk::kMenu, 0x38, 0, 0},
    {fVk::kBack, 0x0E, 8, 8}, {fVk::kTab, 0x0F, 9, 9}, {fVk::kReturn, 0x1C, 13, 13},
    {fVk::kCapital, 0x3A, 0, 0}, {fVk::kEscape, 0x01, 27, 27}, {fVk::kSpace, 0x39, ' ', ' '},
    {fVk::kPrior, 0x49, 0, 0}, {fVk::kNext, 0x51, 0, 0}, {fVk::kEnd, 0x4F, 0, 0}, {fVk::kHome, 0x47, 0, 0},
    {fVk::kLeft, 0x4B, 0, 0}, {fVk::kUp, 0x48, 0, 0}, {fVk::kRight, 0x4D, 0, 0}, {fVk::kDown, 0x50, 0, 0},
    {fVk::kInsert, 0x52, 0, 0}, {fVk::kDelete, 0x53, 0, 0},
    {'0', 0x0B, '0', ')'}, {'1', 0x02, '1', '!'}, {'2', 0x03, '2', '@'}, {'3', 0x04, '3', '#'},
    {'4', 0x05, '4', '$'}, {'5', 0x06, '5', '%'}, {'6', 0x07, '6', '^'}, {'7', 0x08, '7', '&'},
    {'8', 0x09, '8', '*'}, {'9', 0x0A, '9', '('},
    {'A', 0x1E, 'a', 'A'}, {'B', 0x30, 'b', 'B'}, {'C', 0x2E, 'c', 'C'}, {'D', 0x20, 'd', 'D'},
    {'E', 0x12, 'e', 'E'}, {'F', 0x21, 'f', 'F'}, {'G', 0x22, 'g', 'G'}, {'H', 0x23, 'h', 'H'},
    {'I', 0x17, 'i', 'I'}, {'J', 0x24, 'j', 'J'}, {'K', 0x25, 'k', 'K'}, {'L', 0x26, 'l', 'L'},
    {'M', 0x32, 'm', 'M'}, {'N', 0x31, 'n', 'N'}, {'O', 0x18, 'o', 'O'}, {'P', 0x19, 'p', 'P'},
    {'Q', 0x10, 'q', 'Q'}, {'R', 0x13, 'r', 'R'}, {'S', 0x1F, 's', 'S'}, {'T', 0x14, 't', 'T'},
    {'U', 0x16, 'u', 'U'}, {'V', 0x2F, 'v', 'V'}, {'W', 0x11, 'w', 'W'}, {'X', 0x2D, 'x', 'X'},
    {'Y', 0x15, 'y', 'Y'}, {'Z', 0x2C, 'z', 'Z'},
    {fVk::kNumpad0 + 0, 0x52, '0', '0'}, {fVk::kNumpad0 + 1, 0x4F, '1', '1'}, {fVk::kNumpad0 + 2, 0x50, '2', '2'},
    {fVk::kNumpad0 + 3, 0x51, '3', '3'}, {fVk::kNumpad0 + 4, 0x4B, '4', '4'}, {fVk::kNumpad0 + 5, 0x4C, '5', '5'},
    {fVk::kNumpad0 + 6, 0x4D, '6', '6'}, {fVk::kNumpad0 + 7, 0x47, '7', '7'}, {fVk::kNumpad0 + 8, 0x48, '8', '8'},
    {fVk::kNumpad0 + 9, 0x49, '9', '9'},
    {fVk::kMultiply, 0x37, '*', '*'}, {fVk::kAdd, 0x4E, '+', '+'}, {fVk::kSubtract, 0x4A, '-', '-'},
    {fVk::kDecimal, 0x53, '.', '.'}, {fVk::kDivide, 0x35, '/', '/'},
    {fVk::kF1 + 0, 0x3B, 0, 0}, {fVk::kF1 + 1, 0x3C, 0, 0}, {fVk::kF1 + 2, 0x3D, 0, 0}, {fVk::kF1 + 3, 0x3E, 0, 0},
    {fVk::kF1 + 4, 0x3F, 0, 0}, {fVk::kF1 + 5, 0x40, 0, 0}, {fVk::kF1 + 6, 0x41, 0, 0}, {fVk::kF1 + 7, 0x42, 0, 0},
    {fVk::kF1 + 8, 0x43, 0, 0}, {fVk::kF1 + 9, 0x44, 0, 0}, {fVk::kF1 + 10, 0x57, 0, 0}, {fVk::kF1 + 11, 0x58, 0, 0},
    {fVk::kNumLock, 0x45, 0, 0}, {fVk::kScroll, 0x46, 0, 0},
    {fVk::kLShift, 0x2A, 0, 0}, {fVk::kRShift, 0x36, 0, 0}, {fVk::kLControl, 0x1D, 0, 0},
    {fVk::kRControl, 0x1D, 0, 0}, {fVk::kLMenu, 0x38, 0, 0}, {fVk::kRMenu, 0x38, 0, 0},
    {fVk::kOem1, 0x27, ';', ':'}, {fVk::kOemPlus, 0x0D, '=', '+'}, {fVk::kOemComma, 0x33, ',', '<'},
    {fVk::kOemMinus, 0x0C, '-', '_'}, {fVk::kOemPeriod, 0x34, '.', '>'}, {fVk::kOem2, 0x35, '/', '?'},
    {fVk::kOem3, 0x29, '`', '~'}, {fVk::kOem4, 0x1A, '[', '{'}, {fVk::kOem5, 0x2B, '\\', '|'},
    {fVk::kOem6, 0x1B, ']', '}'}, {fVk::kOem7, 0x28, '\'', '"'},
};

const KeyEntry* FindVk(uint32_t vk)
{
    for (const KeyEntry& k : kKeys)
        if (k.vk == vk)
            return &k;
    return nullptr;
}
}  // namespace

namespace InputKeyboardLayout
{
uint32_t VirtualKeyToScanCode(uint32_t vk)
{
    const KeyEntry* k = FindVk(vk);
    return k ? k->scan : 0;
}

uint32_t ScanCodeToVirtualKey(uint32_t scanCode)
{
    if (scanCode == 0x36)
        return fVk::kShift;
    for (const KeyEntry& k : kKeys)
        if (k.scan == scanCode)
            return k.vk;
    return 0;
}

int32_t ToAscii(uint32_t vk, const uint8_t keyState[256], char* out)
{
    const KeyEntry* k = FindVk(vk);
    if (!k || !k->plain)
        return 0;
    const bool shift = (keyState[fVk::kShift] & 0x80) != 0;
    const bool ctrl = (keyState[fVk::kControl] & 0x80) != 0;
    const bool caps = (keyState[fVk::kCapital] & 0x01) != 0;
    const bool letter = vk >= 'A' && vk <= 'Z';
    if (ctrl && letter)
    {
        *out = char(vk - 'A' + 1);
        return 1;
    }
    if (ctrl)
        return 0;
    *out = (shift != (caps && letter)) ? k->shifted : k->plain;
    return 1;
}
}  // namespace InputKeyboardLayout
