// A display object's display information as the kit reads and writes it in one piece: position,
// depth, alpha, scales, rotations and visibility, with a flag per field that a write sets. Over
// the object's script fields ("x", "y", "z", "alpha", "xscale", "yscale", "rotation",
// "xrotation", "yrotation", "visible"); an absent field reads as its default. Under the movie's
// lock, as every access to its objects.
#pragma once

#include <cstdint>

namespace uikit
{
class Value;

struct DisplayInfo
{
    enum Flag : uint32_t
    {
        kX = 1,
        kY = 2,
        kRotation = 4,
        kXScale = 8,
        kYScale = 16,
        kAlpha = 32,
        kVisible = 64,
        kZ = 128,
        kXRotation = 256,
        kYRotation = 512,
    };
    double x = 0.0, y = 0.0, z = 0.0;
    double alpha = 100.0;
    double xscale = 100.0, yscale = 100.0;
    double rotation = 0.0, xrotation = 0.0, yrotation = 0.0;
    bool visible = true;
    uint32_t flags = 0;
};

// False when the value is not an object of a movie.
bool GetDisplayInfo(const Value& object, DisplayInfo* out);
// Writes the fields whose flags are set.
bool SetDisplayInfo(const Value& object, const DisplayInfo& info);
}  // namespace uikit
