// SDL event to window message table. Coordinates travel packed in lParam as 16-bit words, the
// way the messages carried them.
#include "kestro/src/platform/SdlEventTranslation.h"

#include "kestro/src/platform/WindowConstants.h"

#include <SDL2/SDL.h>

namespace
{
fThreadMessage Make(void* window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    return fThreadMessage{window, message, wParam, lParam};
}

uint32_t TranslateWindowEvent(const SDL_WindowEvent& e, const SdlWindowInfo& w, fThreadMessage* out)
{
    void* h = w.handle;
    switch (e.event)
    {
    case SDL_WINDOWEVENT_MOVED:
        out[0] = Make(h, fWin::kWmMove, 0, fWin::MakeLParam(e.data1, e.data2));
        return 1;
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
        out[0] = Make(info.handle, fWin::kWmSetCursor, uint64_t(reinterpret_cast<uintptr_t>(info.handle)),
                      int64_t(hit | (fWin::kWmMouseMove << 16)));
        out[1] = Make(info.handle, fWin::kWmMouseMove, 0, fWin::MakeLParam(event.motion.x, event.motion.y));
        return 2;
    }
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
