// SDL events become the window messages, with the numbers, the window system expects.
#include "kestro/src/platform/SdlEventTranslation.h"
#include "kestro/src/platform/SdlHeaders.h"
#include "kestro/src/platform/WindowConstants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
int g_window;  // stands in for an engine window handle

// Plays the caller's window table, in which only id 7 exists. Besides the handle it supplies the
// size and the held buttons and keys, which the translation needs for events that do not carry
// them.
bool Lookup(void*, uint32_t id, SdlWindowInfo* out)
{
    if (id != 7)
        return false;
    out->handle = &g_window;
    out->width = 1024;
    out->height = 768;
    out->buttons = SDL_BUTTON_RMASK;  // the right button held, with shift and control
    out->keyMods = KMOD_LSHIFT | KMOD_RCTRL;
    return true;
}

// The default id is the one Lookup knows; passing another makes an event for a foreign window.
SDL_Event WindowEvent(uint8_t kind, int32_t d1 = 0, int32_t d2 = 0, uint32_t id = 7)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = kind;
    e.window.data1 = d1;
    e.window.data2 = d2;
    return e;
}

// Holds no window handle, because the window test compares that with g_window directly.
struct Expected
{
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};
}

TEST(SdlEventTranslation, WindowEventsBecomeTheirMessages)
{
    struct Case
    {
        SDL_Event event;
        std::vector<Expected> messages;
    };
    // The negative position must survive being packed into 16 bits. A maximize event carries no
    // size, so 1024 x 768 comes from Lookup. A focus change gives two messages, activation first
    // and focus second. An empty list means the event is swallowed.
    const Case cases[] = {
        {WindowEvent(SDL_WINDOWEVENT_MOVED, -20, 300), {{fWin::kWmMove, 0, fWin::MakeLParam(-20, 300)}}},
        {WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600),
         {{fWin::kWmSize, fWin::kSizeRestored, fWin::MakeLParam(800, 600)}}},
        {WindowEvent(SDL_WINDOWEVENT_MINIMIZED), {{fWin::kWmSize, fWin::kSizeMinimized, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_MAXIMIZED), {{fWin::kWmSize, fWin::kSizeMaximized, fWin::MakeLParam(1024, 768)}}},
        {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
         {{fWin::kWmActivate, fWin::kWaActive, 0}, {fWin::kWmSetFocus, 0, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
         {{fWin::kWmActivate, fWin::kWaInactive, 0}, {fWin::kWmKillFocus, 0, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_SHOWN), {{fWin::kWmShowWindow, 1, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_LEAVE), {{fWin::kWmMouseLeave, 0, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_CLOSE), {{fWin::kWmClose, 0, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_EXPOSED), {}},
        {WindowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0, 99), {}},  // not one of ours
    };
    for (const Case& c : cases)
    {
        fThreadMessage out[kSdlMaxMessagesPerEvent];
        const uint32_t n = fTranslateSdlEvent(c.event, &Lookup, nullptr, out);
        // Stops the test on a wrong count, since the loop below uses n to index the expected list
        // too.
        ASSERT_EQ(n, c.messages.size()) << int(c.event.window.event);
        for (uint32_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(out[i].window, &g_window);
            EXPECT_EQ(out[i].message, c.messages[i].message) << int(c.event.window.event);
            EXPECT_EQ(out[i].wParam, c.messages[i].wParam) << int(c.event.window.event);
            EXPECT_EQ(out[i].lParam, c.messages[i].lParam) << int(c.event.window.event);
        }
    }
}

TEST(SdlEventTranslation, MouseMotionSetsTheCursorForTheClientAreaAndDisplayChangesGoToEveryWindow)
{
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = 7;
    motion.motion.x = 12;
    motion.motion.y = 34;
    fThreadMessage out[kSdlMaxMessagesPerEvent];
    // One motion gives two messages in a fixed order: the cursor question first, then the move
    // itself.
    ASSERT_EQ(fTranslateSdlEvent(motion, &Lookup, nullptr, out), 2u);
    EXPECT_EQ(out[0].message, fWin::kWmSetCursor);
    // The low word says where the pointer is, the high word which message raised the question.
    EXPECT_EQ(fWin::LowWord(uint64_t(out[0].lParam)), fWin::kHtClient);
    EXPECT_EQ(fWin::HighWord(uint64_t(out[0].lParam)), fWin::kWmMouseMove);
    EXPECT_EQ(out[1].message, fWin::kWmMouseMove);
    EXPECT_EQ(fWin::SignedLowWord(out[1].lParam), 12);
    EXPECT_EQ(fWin::SignedHighWord(out[1].lParam), 34);

    SDL_Event display{};
    display.type = SDL_DISPLAYEVENT;
    display.display.event = SDL_DISPLAYEVENT_CONNECTED;
    ASSERT_EQ(fTranslateSdlEvent(display, &Lookup, nullptr, out), 1u);
    EXPECT_EQ(out[0].message, fWin::kWmDisplayChange);
    // A display event belongs to no single window, so the handle is null.
    EXPECT_EQ(out[0].window, nullptr);
}

TEST(SdlEventTranslation, KeysTextButtonsAndWheelBecomeInputMessages)
{
    // Only the scancode is set and the key symbol stays 0, so the messages must be derived from
    // the physical key.
    auto key = [](uint32_t type, SDL_Scancode code) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = 7;
        e.key.keysym.scancode = code;
        return e;
    };
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = 7;
    // The text is UTF-8 and the messages carry UTF-16 units. C3 A9 is U+00E9, one unit. The emoji
    // is U+1F600: less 0x10000 that leaves 0xF600, whose upper ten bits give 0xD83D and lower ten
    // 0xDE00.
    std::strcpy(text.text.text, "a\xC3\xA9\xF0\x9F\x98\x80");  // a, e acute, an emoji (two units)
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = 7;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 5;
    button.button.y = 6;
    // The held buttons and keys come from the caller (Lookup), not from SDL's live state.
    constexpr uint64_t kHeld = fWin::kMkRButton | fWin::kMkShift | fWin::kMkControl;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = 7;
    // Two notches of 120 each make -240, which sits as 0xFF10 in the high word of wParam above the
    // held keys.
    wheel.wheel.y = -2;
    // In a key's lParam the low word is the repeat count, the scan code starts at bit 16, bit 24
    // marks an extended key, and bits 30 and 31 are set on release. Left shift and right control
    // arrive under the general codes 0x10 and 0x11, and only bit 24 tells the right control from
    // the left. The release value is built unsigned, so it widens to a positive 64-bit number. The
    // application key has no message.
    struct Case
    {
        SDL_Event event;
        std::vector<Expected> messages;
    } cases[] = {
        {key(SDL_KEYDOWN, SDL_SCANCODE_M), {{fWin::kWmKeyDown, 'M', 1 | (0x32 << 16)}}},
        {key(SDL_KEYUP, SDL_SCANCODE_LSHIFT), {{fWin::kWmKeyUp, 0x10, int64_t(0xC0000001u | (0x2A << 16))}}},
        {key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL), {{fWin::kWmKeyDown, 0x11, 1 | (0x1D << 16) | (1 << 24)}}},
        {key(SDL_KEYDOWN, SDL_SCANCODE_APPLICATION), {}},
        {text, {{fWin::kWmChar, 'a', 1}, {fWin::kWmChar, 0xE9, 1}, {fWin::kWmChar, 0xD83D, 1}, {fWin::kWmChar, 0xDE00, 1}}},
        {button, {{fWin::kWmRButtonDown, kHeld, fWin::MakeLParam(5, 6)}}},
        {wheel, {{fWin::kWmMouseWheel, (uint64_t(uint16_t(-240)) << 16) | kHeld, 0}}},
    };
    for (const Case& c : cases)
    {
        // Must have room for the most messages one event can give; the text case alone fills four.
        fThreadMessage out[kSdlMaxMessagesPerEvent];
        const uint32_t n = fTranslateSdlEvent(c.event, &Lookup, nullptr, out);
        ASSERT_EQ(n, c.messages.size()) << c.event.type;
        for (uint32_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(out[i].message, c.messages[i].message) << c.event.type;
            EXPECT_EQ(out[i].wParam, c.messages[i].wParam) << c.event.type;
            EXPECT_EQ(out[i].lParam, c.messages[i].lParam) << c.event.type;
        }
    }
}
