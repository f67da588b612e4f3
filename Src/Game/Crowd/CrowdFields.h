// Helpers of the crowd's field passes shared by the crowd and its tests.
#pragma once

#include "Src/Game/Crowd/CrowdGrid.h"

#include <cmath>

namespace Game::Crowd
{
// Calls f(x, z) for the sample points of a disc's bounding square, 4 m apart from (c - r) to
// (c + r + 4) on each axis, keeping only those inside the grid; nothing for a centre or radius
// that is not finite.
template <typename F>
void CrowdWalkDiscSamples(float cx, float cz, float r, F&& f)
{
    if (!std::isfinite(cx) || !std::isfinite(cz) || !std::isfinite(r))
        return;
    const double lower = double(kGridLowerCorner), upper = double(kGridLowerCorner + kGridExtent);
    double start[2] = {double(cx) - double(r), double(cz) - double(r)};
    double end[2] = {double(cx) + double(r) + double(kCellSize), double(cz) + double(r) + double(kCellSize)};
    for (int a = 0; a < 2; ++a)
    {
        // Keep the samples' phase so the walk meets the same cells it would without the clamp.
        if (start[a] < lower)
            start[a] = lower + std::fmod(std::fmod(start[a] - lower, double(kCellSize)) + double(kCellSize),
                                         double(kCellSize));
        if (end[a] >= upper)
            end[a] = upper - 1e-3;
    }
    for (double z = start[1]; z <= end[1]; z += double(kCellSize))
        for (double x = start[0]; x <= end[0]; x += double(kCellSize))
            f(float(x), float(z));
}
} // namespace Game::Crowd
