// What the pointer needs of the application: the device layer's cursor position, the client
// size, client-to-screen conversion and the system cursor. Frame thread.
#pragma once

#include <cstdint>

class PointerWindowSource
{
public:
    // The pointer position in client pixels; false when there is none.
    virtual bool GetCursorPixels(int32_t& x, int32_t& y) = 0;
    // The display's client width and height (16-bit values).
    virtual void GetClientSize(uint16_t& width, uint16_t& height) = 0;
    // False when there is no window: the point stays in client coordinates.
    virtual bool ClientToScreen(int32_t& x, int32_t& y) = 0;
    virtual void MoveCursor(int32_t x, int32_t y) = 0;
    // The wheel notches of the frame's last mouse event (0 when it was not a wheel event).
    virtual float GetFrameWheel() = 0;

protected:
    ~PointerWindowSource() = default;
};
