// The input system's window-message hook: mouse events for the interface layer, typed codes for
// the keyboard's queue, the window-message mouse, and focus loss. Window thread.
#pragma once

#include <cstdint>

// True when the message was handled (its result is then 0).
bool InputWindowMessageHook(int64_t* result, void* window, uint32_t message, uint64_t wParam, int64_t lParam);
