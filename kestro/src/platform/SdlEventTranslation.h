// Translation of SDL events into the engine's window messages: a pure function of the event
// and of what the caller knows about the event's window (its handle and client size) and about
// the pointer buttons and modifier keys held. It needs SDL's types only, never its library.
#pragma once

#include "kestro/src/platform/ThreadMessageQueue.h"

#include <cstdint>

union SDL_Event;

struct SdlWindowInfo
{
    void* handle = nullptr;
    int32_t width = 0;  // client size
    int32_t height = 0;
    uint32_t buttons = 0;  // the held pointer buttons, as SDL_GetMouseState gives them
    uint32_t keyMods = 0;  // the held modifier keys, as SDL_GetModState gives them
};

// Finds the engine window of an SDL window id; false when it is not one of ours.
using SdlWindowLookup = bool (*)(void* user, uint32_t sdlWindowId, SdlWindowInfo* out);

// Most messages one event becomes.
// (A text event gives one character message per UTF-16 unit of its at most 32 bytes.)
constexpr uint32_t kSdlMaxMessagesPerEvent = 32;

// Writes the messages of one event in delivery order and returns their count (0 for events
// the window layer ignores). Display events give kWmDisplayChange with a null window: the
// caller hands that to every window.
uint32_t fTranslateSdlEvent(const SDL_Event& event, SdlWindowLookup lookup, void* user, fThreadMessage* out);

// Sees every SDL event the window thread takes, before translation (the input back end reads
// keys, mouse and joysticks from them). Null removes it.
using SdlEventObserver = void (*)(const SDL_Event& event);
void fSetSdlEventObserver(SdlEventObserver observer);
SdlEventObserver fGetSdlEventObserver();
