// An engine window: its description, its handle in the window back end, and eleven event
// lists. Created and destroyed on the window thread; the handle is in the window system's map
// for exactly that time.
#pragma once

#include "kestro/src/core/window/fWindowDesc.h"
#include "kestro/src/core/window/fWindowEventList.h"

class fWindow
{
public:
    // Written by the window procedure (moves and sizes) and by Apply under the window-system
    // lock; threads other than the window thread read it through GetDesc.
    fWindowDesc desc;
    void* handle = nullptr;
    fWindowEventList events[uint32_t(fWindowEvent::Count)];

    fWindowEventList& Events(fWindowEvent kind) { return events[uint32_t(kind)]; }

    // Window thread only (callers use CallOnWindowThread). Null on failure, with the reason in
    // *result (kWindowResult...).
    static fWindow* Create(const fWindowDesc& desc, int32_t* result);
    // Re-applies a description; on failure the window keeps its previous description.
    static int32_t Apply(fWindow* window, const fWindowDesc& desc);
    // Any thread: the window goes on the window thread, then its listeners are detached. The
    // caller frees the object afterwards with Free.
    static void Destroy(fWindow* window);
    static void Free(fWindow* window);
    static bool HasFocus(const fWindow* window);
    // Whether the window is shown, from any thread (its description, which its show and hide
    // messages keep).
    static bool IsVisible(const fWindow* window);
    // A consistent copy of the description, from any thread.
    static fWindowDesc GetDesc(const fWindow* window);
    static void RaiseEvent(fWindow* window, fWindowEvent kind, int32_t a = 0, int32_t b = 0, void* extra = nullptr);

private:
    friend class fWindowSystem;
    static void DestroyOnWindowThread(fWindow* window);
};
