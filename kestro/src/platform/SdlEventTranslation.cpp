// SDL event to window message table. Coordinates travel packed in lParam as 16-bit words, the
// way the messages carried them.
#include "kestro/src/platform/SdlEventTranslation.h"

#include "kestro/src/platform/SdlKeyTables.h"
#include "kestro/src/platform/SdlHeaders.h"
#include "kestro/src/platform/WindowConstants.h"

#include <atomic>

namespace
{
fThreadMessage Make(void* window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    return fThreadMessage{window, message, wParam, lParam};
}

// Release on the store and acquire on the load make whatever the setter wrote before installing
// the observer visible to a thread that then reads the pointer and calls it.
std::atomic<SdlEventObserver> g_observer{nullptr};

// Builds the flags from the state that the lookup put in the window info, not from the event
// itself, so they are only as current as the caller's snapshot. Left button and Shift held give
// kMkLButton | kMkShift.
uint64_t ButtonFlags(const SdlWindowInfo& held)
{
    const uint32_t state = held.buttons;
    uint64_t flags = 0;
    if (state & SDL_BUTTON_LMASK)
        flags |= fWin::kMkLButton;
    if (state & SDL_BUTTON_RMASK)
        flags |= fWin::kMkRButton;
    if (state & SDL_BUTTON_MMASK)
        flags |= fWin::kMkMButton;
    const uint32_t mods = held.keyMods;
    // KMOD_SHIFT and KMOD_CTRL each cover the left and right key, so either side sets the flag.
    if (mods & KMOD_SHIFT)
        flags |= fWin::kMkShift;
    if (mods & KMOD_CTRL)
        flags |= fWin::kMkControl;
    return flags;
}

// UTF-8 text to character messages, one per UTF-16 unit.
uint32_t TranslateText(void* h, const char* text, fThreadMessage* out)
{
    uint32_t n = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p && n < kSdlMaxMessagesPerEvent)
    {
        uint32_t c = *p++;
        // The lead byte tells how many continuation bytes follow, and the mask below keeps its
        // payload bits. For C3 A9, extra is 1 and c becomes 3; the loop then gives (3 << 6) | 0x29
        // = 0xE9.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        // Stops at the first byte that is not a continuation. The terminating zero is such a byte,
        // so a sequence cut off by the end of the text never reads past it.
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra)
            c = (c << 6) | (*p++ & 0x3F);
        if (extra > 0)
            continue;  // a cut sequence gives nothing
        if (c >= 0x10000)
        {
            // The loop condition promises one free slot, but a pair needs two. Stopping here keeps
            // a high surrogate from going out without its low half.
            if (n + 2 > kSdlMaxMessagesPerEvent)
                break;
            // U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten bits 0xDE00.
            c -= 0x10000;
            out[n++] = fThreadMessage{h, fWin::kWmChar, 0xD800 + (c >> 10), 1};
            out[n++] = fThreadMessage{h, fWin::kWmChar, 0xDC00 + (c & 0x3FF), 1};
        }
        else
            out[n++] = fThreadMessage{h, fWin::kWmChar, c, 1};
    }
    return n;
}

// Moves and size changes carry their two numbers in data1 and data2. Maximise and restore events
// carry none, so those messages take the client size from the lookup.
uint32_t TranslateWindowEvent(const SDL_WindowEvent& e, const SdlWindowInfo& w, fThreadMessage* out)
{
    void* h = w.handle;
    switch (e.event)
    {
    case SDL_WINDOWEVENT_MOVED:
        out[0] = Make(h, fWin::kWmMove, 0, fWin::MakeLParam(e.data1, e.data2));
        return 1;
    // SDL sends this for every size change, and sends SDL_WINDOWEVENT_RESIZED in addition for some
    // of them. The latter falls to the default case, so one resize gives one size message.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        out[0] = Make(h, fWin::kWmSize, fWin::kSizeRestored, fWin::MakeLParam(e.data1, e.data2));
        return 1;
    case SDL_WINDOWEVENT_MINIMIZED:
        out[0] = Make(h, fWin::kWmSize, fWin::kSizeMinimized, 0);
        return 1;
    case SDL_WINDOWEVENT_MAXIMIZED:
        out[0] = Make(h, fWin::kWmSize, fWin::kSizeMaximized, fWin::MakeLParam(w.width, w.height));
        return 1;
    case SDL_WINDOWEVENT_RESTORED:
        out[0] = Make(h, fWin::kWmSize, fWin::kSizeRestored, fWin::MakeLParam(w.width, w.height));
        return 1;
    // Activation goes out ahead of the focus message, on gain and on loss alike; handlers see the
    // two in that order.
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        out[0] = Make(h, fWin::kWmActivate, fWin::kWaActive, 0);
        out[1] = Make(h, fWin::kWmSetFocus, 0, 0);
        return 2;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        out[0] = Make(h, fWin::kWmActivate, fWin::kWaInactive, 0);
        out[1] = Make(h, fWin::kWmKillFocus, 0, 0);
        return 2;
    case SDL_WINDOWEVENT_SHOWN:
        out[0] = Make(h, fWin::kWmShowWindow, 1, 0);
        return 1;
    case SDL_WINDOWEVENT_HIDDEN:
        out[0] = Make(h, fWin::kWmShowWindow, 0, 0);
        return 1;
    case SDL_WINDOWEVENT_LEAVE:
        out[0] = Make(h, fWin::kWmMouseLeave, 0, 0);
        return 1;
    case SDL_WINDOWEVENT_CLOSE:
        out[0] = Make(h, fWin::kWmClose, 0, 0);
        return 1;
    default:
        return 0;
    }
}
}  // namespace

// Every case that names a window resolves it first and gives nothing when the lookup fails, so no
// message carries the handle of an unknown window. There is no bounds argument: out must have room
// for kSdlMaxMessagesPerEvent entries.
uint32_t fTranslateSdlEvent(const SDL_Event& event, SdlWindowLookup lookup, void* user, fThreadMessage* out)
{
    SdlWindowInfo info;
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        if (!lookup(user, event.window.windowID, &info))
            return 0;
        return TranslateWindowEvent(event.window, info, out);
    case SDL_MOUSEMOTION:
    {
        if (!lookup(user, event.motion.windowID, &info))
            return 0;
        // SDL reports motion only over the client area, so the hit test is always the client.
        const uint32_t hit = fWin::kHtClient;
        // The cursor message comes before the move, so the window can choose its cursor first. Its
        // lParam holds the hit test in the low word and the message that caused it in the high
        // word.
        out[0] = Make(info.handle, fWin::kWmSetCursor, uint64_t(reinterpret_cast<uintptr_t>(info.handle)),
                      int64_t(hit | (fWin::kWmMouseMove << 16)));
        out[1] = Make(info.handle, fWin::kWmMouseMove, 0, fWin::MakeLParam(event.motion.x, event.motion.y));
        return 2;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        if (!lookup(user, event.key.windowID, &info))
            return 0;
        // A key without a table row ends here, before any message is built.
        const uint32_t vk = fSdlScancodeToVirtualKey(event.key.keysym.scancode);
        if (!vk)
            return 0;
        const uint32_t scan = fSdlScancodeToScanCode(event.key.keysym.scancode);
        // lParam: repeat count 1, the scan code, and the transition bits of a release.
        int64_t lParam = 1 | int64_t((scan & 0x7F) << 16) | ((scan & 0x80) ? (int64_t(1) << 24) : 0);
        // Bit 30 says the key was already down and bit 31 that it is going up. Right arrow has
        // scan 0xCD, so a first press gives 0x014D0001, a repeat 0x414D0001 and the release
        // 0xC14D0001. The unsigned constant keeps the upper half of the 64-bit value clear.
        if (event.type == SDL_KEYUP)
            lParam |= int64_t(0xC0000000u);
        else if (event.key.repeat)
            lParam |= int64_t(1) << 30;
        out[0] = Make(info.handle, event.type == SDL_KEYDOWN ? fWin::kWmKeyDown : fWin::kWmKeyUp, vk, lParam);
        return 1;
    }
    // Characters come only from text events; the key cases above never produce them.
    case SDL_TEXTINPUT:
        if (!lookup(user, event.text.windowID, &info))
            return 0;
        return TranslateText(info.handle, event.text.text, out);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        if (!lookup(user, event.button.windowID, &info))
            return 0;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        uint32_t message;
        switch (event.button.button)
        {
        case SDL_BUTTON_LEFT: message = down ? fWin::kWmLButtonDown : fWin::kWmLButtonUp; break;
        case SDL_BUTTON_RIGHT: message = down ? fWin::kWmRButtonDown : fWin::kWmRButtonUp; break;
        case SDL_BUTTON_MIDDLE: message = down ? fWin::kWmMButtonDown : fWin::kWmMButtonUp; break;
        // Buttons beyond these three give no message.
        default: return 0;
        }
        out[0] = Make(info.handle, message, ButtonFlags(info),
                      fWin::MakeLParam(event.button.x, event.button.y));
        return 1;
    }
    case SDL_MOUSEWHEEL:
    {
        // A purely horizontal scroll has y == 0 and is dropped.
        if (!lookup(user, event.wheel.windowID, &info) || event.wheel.y == 0)
            return 0;
        int32_t y = event.wheel.y;
        // A flipped wheel reports its values with the sign reversed; negating restores the usual
        // direction.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            y = -y;
        // Narrowing to 16 unsigned bits before widening stops a negative delta from filling the
        // bits above its word. With a kWheelDelta of 120, one notch of -1 becomes 0xFF88, and
        // wParam holds 0xFF880000 plus the flags.
        const uint64_t delta = uint64_t(uint16_t(int16_t(y * fWin::kWheelDelta)));
        out[0] = Make(info.handle, fWin::kWmMouseWheel, (delta << 16) | ButtonFlags(info),
                      fWin::MakeLParam(event.wheel.mouseX, event.wheel.mouseY));
        return 1;
    }
    // Display events belong to no window, so this case skips the lookup. Other kinds of display
    // event give nothing.
    case SDL_DISPLAYEVENT:
        if (event.display.event == SDL_DISPLAYEVENT_CONNECTED || event.display.event == SDL_DISPLAYEVENT_DISCONNECTED ||
            event.display.event == SDL_DISPLAYEVENT_ORIENTATION)
        {
            out[0] = Make(nullptr, fWin::kWmDisplayChange, 0, 0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void fSetSdlEventObserver(SdlEventObserver observer)
{
    g_observer.store(observer, std::memory_order_release);
}

SdlEventObserver fGetSdlEventObserver()
{
    return g_observer.load(std::memory_order_acquire);
}
