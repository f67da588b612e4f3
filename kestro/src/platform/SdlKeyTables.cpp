/*
 * Turns an SDL scancode into either of two key numbers by searching one constant table. A row
 * holds both numbers for its key, so the virtual-key code and the scan code of a key are kept side
 * by side and change together. Both public functions run the same search and turn a missing row
 * into 0, which makes event translation drop the key. Nothing here changes at run time, so calls
 * may come from any thread and in any order.
 */
#include "kestro/src/platform/SdlKeyTables.h"

#include "kestro/src/platform/KeyConstants.h"

#include <SDL2/SDL_scancode.h>

namespace
{
struct KeyRow
{
    // Held as a plain integer to match the public functions, whose header therefore needs no SDL
    // types.
    int32_t sdl;
    uint8_t vk;
    uint8_t scan;  // extended keys carry 0x80 over their base code, as the keyboard reports them
};

// Rows follow the scan code, but the search does not depend on it; what matters is that each SDL
// scancode appears once, since the first match wins. Left and right modifiers share a virtual key
// and differ only in scan: Ctrl is 0x1D on the left and 0x9D, which is 0x1D | 0x80, on the right.
// Keypad 8 (0x48) and Up (0xC8) pair up the same way. Keypad digits give their numpad codes
// whatever the state of Num Lock, because only the scancode is looked at.
constexpr KeyRow kRows[] = {
    {SDL_SCANCODE_ESCAPE, fVk::kEscape, 0x01}, {SDL_SCANCODE_1, '1', 0x02}, {SDL_SCANCODE_2, '2', 0x03},
    {SDL_SCANCODE_3, '3', 0x04}, {SDL_SCANCODE_4, '4', 0x05}, {SDL_SCANCODE_5, '5', 0x06},
    {SDL_SCANCODE_6, '6', 0x07}, {SDL_SCANCODE_7, '7', 0x08}, {SDL_SCANCODE_8, '8', 0x09},
    {SDL_SCANCODE_9, '9', 0x0A}, {SDL_SCANCODE_0, '0', 0x0B}, {SDL_SCANCODE_MINUS, fVk::kOemMinus, 0x0C},
    {SDL_SCANCODE_EQUALS, fVk::kOemPlus, 0x0D}, {SDL_SCANCODE_BACKSPACE, fVk::kBack, 0x0E},
    {SDL_SCANCODE_TAB, fVk::kTab, 0x0F}, {SDL_SCANCODE_Q, 'Q', 0x10}, {SDL_SCANCODE_W, 'W', 0x11},
    {SDL_SCANCODE_E, 'E', 0x12}, {SDL_SCANCODE_R, 'R', 0x13}, {SDL_SCANCODE_T, 'T', 0x14},
    {SDL_SCANCODE_Y, 'Y', 0x15}, {SDL_SCANCODE_U, 'U', 0x16}, {SDL_SCANCODE_I, 'I', 0x17},
    {SDL_SCANCODE_O, 'O', 0x18}, {SDL_SCANCODE_P, 'P', 0x19}, {SDL_SCANCODE_LEFTBRACKET, fVk::kOem4, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, fVk::kOem6, 0x1B}, {SDL_SCANCODE_RETURN, fVk::kReturn, 0x1C},
    {SDL_SCANCODE_LCTRL, fVk::kControl, 0x1D}, {SDL_SCANCODE_A, 'A', 0x1E}, {SDL_SCANCODE_S, 'S', 0x1F},
    {SDL_SCANCODE_D, 'D', 0x20}, {SDL_SCANCODE_F, 'F', 0x21}, {SDL_SCANCODE_G, 'G', 0x22},
    {SDL_SCANCODE_H, 'H', 0x23}, {SDL_SCANCODE_J, 'J', 0x24}, {SDL_SCANCODE_K, 'K', 0x25},
    {SDL_SCANCODE_L, 'L', 0x26}, {SDL_SCANCODE_SEMICOLON, fVk::kOem1, 0x27},
    {SDL_SCANCODE_APOSTROPHE, fVk::kOem7, 0x28}, {SDL_SCANCODE_GRAVE, fVk::kOem3, 0x29},
    {SDL_SCANCODE_LSHIFT, fVk::kShift, 0x2A}, {SDL_SCANCODE_BACKSLASH, fVk::kOem5, 0x2B},
    {SDL_SCANCODE_Z, 'Z', 0x2C}, {SDL_SCANCODE_X, 'X', 0x2D}, {SDL_SCANCODE_C, 'C', 0x2E},
    {SDL_SCANCODE_V, 'V', 0x2F}, {SDL_SCANCODE_B, 'B', 0x30}, {SDL_SCANCODE_N, 'N', 0x31},
    {SDL_SCANCODE_M, 'M', 0x32}, {SDL_SCANCODE_COMMA, fVk::kOemComma, 0x33},
    {SDL_SCANCODE_PERIOD, fVk::kOemPeriod, 0x34}, {SDL_SCANCODE_SLASH, fVk::kOem2, 0x35},
    {SDL_SCANCODE_RSHIFT, fVk::kShift, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, fVk::kMultiply, 0x37},
    {SDL_SCANCODE_LALT, fVk::kMenu, 0x38}, {SDL_SCANCODE_SPACE, fVk::kSpace, 0x39},
    {SDL_SCANCODE_CAPSLOCK, fVk::kCapital, 0x3A}, {SDL_SCANCODE_F1, fVk::kF1, 0x3B},
    {SDL_SCANCODE_F2, fVk::kF1 + 1, 0x3C}, {SDL_SCANCODE_F3, fVk::kF1 + 2, 0x3D}, {SDL_SCANCODE_F4, fVk::kF1 + 3, 0x3E},
    {SDL_SCANCODE_F5, fVk::kF1 + 4, 0x3F}, {SDL_SCANCODE_F6, fVk::kF1 + 5, 0x40}, {SDL_SCANCODE_F7, fVk::kF1 + 6, 0x41},
    {SDL_SCANCODE_F8, fVk::kF1 + 7, 0x42}, {SDL_SCANCODE_F9, fVk::kF1 + 8, 0x43},
    {SDL_SCANCODE_F10, fVk::kF1 + 9, 0x44}, {SDL_SCANCODE_NUMLOCKCLEAR, fVk::kNumLock, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, fVk::kScroll, 0x46}, {SDL_SCANCODE_KP_7, fVk::kNumpad0 + 7, 0x47},
    {SDL_SCANCODE_KP_8, fVk::kNumpad0 + 8, 0x48}, {SDL_SCANCODE_KP_9, fVk::kNumpad0 + 9, 0x49},
    {SDL_SCANCODE_KP_MINUS, fVk::kSubtract, 0x4A}, {SDL_SCANCODE_KP_4, fVk::kNumpad0 + 4, 0x4B},
    {SDL_SCANCODE_KP_5, fVk::kNumpad0 + 5, 0x4C}, {SDL_SCANCODE_KP_6, fVk::kNumpad0 + 6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, fVk::kAdd, 0x4E}, {SDL_SCANCODE_KP_1, fVk::kNumpad0 + 1, 0x4F},
    {SDL_SCANCODE_KP_2, fVk::kNumpad0 + 2, 0x50}, {SDL_SCANCODE_KP_3, fVk::kNumpad0 + 3, 0x51},
    {SDL_SCANCODE_KP_0, fVk::kNumpad0, 0x52}, {SDL_SCANCODE_KP_PERIOD, fVk::kDecimal, 0x53},
    {SDL_SCANCODE_F11, fVk::kF1 + 10, 0x57}, {SDL_SCANCODE_F12, fVk::kF1 + 11, 0x58},
    {SDL_SCANCODE_KP_ENTER, fVk::kReturn, 0x9C}, {SDL_SCANCODE_RCTRL, fVk::kControl, 0x9D},
    {SDL_SCANCODE_KP_DIVIDE, fVk::kDivide, 0xB5}, {SDL_SCANCODE_RALT, fVk::kMenu, 0xB8},
    {SDL_SCANCODE_HOME, fVk::kHome, 0xC7}, {SDL_SCANCODE_UP, fVk::kUp, 0xC8}, {SDL_SCANCODE_PAGEUP, fVk::kPrior, 0xC9},
    {SDL_SCANCODE_LEFT, fVk::kLeft, 0xCB}, {SDL_SCANCODE_RIGHT, fVk::kRight, 0xCD}, {SDL_SCANCODE_END, fVk::kEnd, 0xCF},
    {SDL_SCANCODE_DOWN, fVk::kDown, 0xD0}, {SDL_SCANCODE_PAGEDOWN, fVk::kNext, 0xD1},
    {SDL_SCANCODE_INSERT, fVk::kInsert, 0xD2}, {SDL_SCANCODE_DELETE, fVk::kDelete, 0xD3},
};

// Walks the rows from the top, so an unlisted key costs a full pass. The pointer refers to the
// static table and stays valid for the life of the program.
const KeyRow* Find(int32_t sdl)
{
    for (const KeyRow& r : kRows)
        if (r.sdl == sdl)
            return &r;
    return nullptr;
}
}  // namespace

uint32_t fSdlScancodeToVirtualKey(int32_t sdlScancode)
{
    const KeyRow* r = Find(sdlScancode);
    return r ? r->vk : 0;
}

uint32_t fSdlScancodeToScanCode(int32_t sdlScancode)
{
    // No row has a scan of 0, so a 0 result can only mean that the key is not listed. The 0x80
    // mark is left in the result: event translation splits 0x9D into base code 0x1D and the
    // extended-key bit of lParam.
    const KeyRow* r = Find(sdlScancode);
    return r ? r->scan : 0;
}
