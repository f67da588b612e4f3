// Post rhythm along chains and runs.
#include "Src/Game/Paths/PathRenderPosts.h"

#include <algorithm>
#include <cmath>

namespace Game::PathsLib::PathEdit
{
namespace
{
// The post loops step by the spacing: 0, a negative or a non-finite spacing would never end them.
bool UsableSpacing(float s)
{
    return std::isfinite(s) && s > 0.0f;
}
} // namespace

std::vector<float> ChainPostDistances(float s, float o, float u, float length)
{
    std::vector<float> out;
    if (!UsableSpacing(s) || !std::isfinite(length))
        return out;
    if (s < o + length)
    {
        for (float d = std::max(0.0f, s - o); d < length; d += s)
            out.push_back(d);
    }
    else if (s < u + length)
    {
        out.push_back(std::max(0.0f, std::min(length, length - (s - u))));
    }
    return out;
}

std::vector<float> PartPostFractions(float s, float carried, float next, float h)
{
    std::vector<float> out;
    if (!UsableSpacing(s) || !(h > 0.0f) || !std::isfinite(h))
        return out;
    if (s < carried + h)
    {
        const float step = s / h;
        for (float f = std::min(1.0f, (s < carried ? s * 0.5f : s - carried) / h); f < 1.0f; f += step)
            out.push_back(f);
    }
    else if (s < next + h)
    {
        out.push_back(std::clamp(1.0f - (s < next ? s * 0.5f : s - next) / h, 0.0f, 1.0f));
    }
    return out;
}
} // namespace Game::PathsLib::PathEdit
