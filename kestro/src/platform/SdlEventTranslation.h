// Translation of SDL events into the engine's window messages: a pure function of the event
// and of what the caller knows about the event's window (its handle and client size).
#pragma once

#include "kestro/src/platform/ThreadMessageQueue.h"

#include <cstdint>

union SDL_Event;

struct SdlWindowInfo
{
    void* handle = nullptr;
    int32_t width = 0;  // client size
    int32_t height = 0;
};

// Finds the engine window of an SDL window id; false when it is not one of ours.
using SdlWindowLookup = bool (*)(void* user, uint32_t sdlWindowId, SdlWindowInfo* out);

// Most messages one event becomes.
constexpr uint32_t kSdlMaxMessagesPerEvent = 3;

// Writes the messages of one event in delivery order and returns their count (0 for events
// the window layer ignores). Display events give kWmDisplayChange with a null window: the
// caller hands that to every window.
uint32_t fTranslateSdlEvent(const SDL_Event& event, SdlWindowLookup lookup, void* user, fThreadMessage* out);
