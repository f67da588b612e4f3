// SDL events become the window messages, with the numbers, the window system expects.
#include "kestro/src/platform/SdlEventTranslation.h"
#include "kestro/src/platform/WindowConstants.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
int g_window;  // stands in for an engine window handle

bool Lookup(void*, uint32_t id, SdlWindowInfo* out)
{
    if (id != 7)
        return false;
    out->handle = &g_window;
    out->width = 1024;
    out->height = 768;
    return true;
}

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
    ASSERT_EQ(fTranslateSdlEvent(motion, &Lookup, nullptr, out), 2u);
    EXPECT_EQ(out[0].message, fWin::kWmSetCursor);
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
    EXPECT_EQ(out[0].window, nullptr);
}
