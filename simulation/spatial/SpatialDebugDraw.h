// The line drawing that debug views of the spatial database need. The renderer supplies a real
// drawer later; tests record the lines. Drawing only reads the database.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

class SpatialDebugDraw
{
public:
    // Colours of the script's DrawShape and DrawShapeRed (ARGB).
    static constexpr uint32_t kBlue = 0xFF0000FFu;
    static constexpr uint32_t kRed = 0xFFFF0000u;

    virtual void DrawLine(const fVector3& from, const fVector3& to, uint32_t argb) = 0;

protected:
    ~SpatialDebugDraw() = default;
};
