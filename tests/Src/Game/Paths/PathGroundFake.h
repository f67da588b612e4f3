// The ground the path tests stand on: a flat height field at one height with a marked slope
// region (x in [slopeMinX, slopeMaxX]) that rises steeply; footprints touching the slope do not
// fit. Like the terrain's own finders it writes its out value only when it answers true.
#pragma once

#include "Src/Game/Paths/PathPartBuilder.h"

#include <atomic>
#include <cmath>

namespace PathsTest
{
class PathGroundFake final : public Game::PathsLib::PathTerrainServices
{
public:
    float baseHeight = 0.0f;
    float slopeMinX = 1e30f;
    float slopeMaxX = 1e30f;
    float slopeRise = 1.0f;  // height gained per metre of x inside the slope
    EntityID terrain = 1;
    mutable std::atomic<int> footprintCalls{0};

    float HeightAt(float x) const
    {
        if (x <= slopeMinX)
            return baseHeight;
        const float run = std::fmin(x, slopeMaxX) - slopeMinX;
        return baseHeight + run * slopeRise;
    }

    bool FindGroundInVerticalLocality(EntityID t, const fVector3& p, const fVector4& extent,
                                      fVector4& out) const override
    {
        if (t != terrain)
            return false;
        const float h = HeightAt(p.X());
        if (std::fabs(p.Y() - h) > extent.X())
            return false;
        out = fVector4(h, p.Y(), p.Y(), p.Y());
        return true;
    }

    int32_t TestFootprint(EntityID t, const Game::PathsLib::PathOutline& outline, float maxSlope) const override
    {
        footprintCalls.fetch_add(1, std::memory_order_relaxed);
        if (t != terrain)
            return 1;
        if (outline.IsEmpty())
            return 2;
        const bool steep = std::atan(slopeRise) > maxSlope;
        for (const fVector3& p : outline)
            if (steep && p.X() > slopeMinX && p.X() < slopeMaxX)
                return 3;
        return 0;
    }
};
} // namespace PathsTest
