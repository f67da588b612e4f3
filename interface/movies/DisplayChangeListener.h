// What the application's display tells those that follow its size: the interface system object
// takes the new back buffer size for its movies and windows from it. Listeners are called on the
// render thread, where the display takes a new back buffer; the display's list lock is held for
// the call, so a listener being removed is never called after its removal returns.
#pragma once

#include <cstdint>

namespace movies
{
class DisplayChangeListener
{
public:
    virtual ~DisplayChangeListener() = default;
    virtual void OnDisplayResized(uint32_t width, uint32_t height) = 0;
};

// The display as its followers see it: its list of listeners and its current back buffer size.
class DisplayChangeSource
{
public:
    virtual ~DisplayChangeSource() = default;
    virtual void AddChangeListener(DisplayChangeListener* listener) = 0;
    virtual void RemoveChangeListener(DisplayChangeListener* listener) = 0;
    virtual uint32_t BackBufferWidth() const = 0;
    virtual uint32_t BackBufferHeight() const = 0;
};
}  // namespace movies
