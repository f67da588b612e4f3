// What the atmosphere asks of a world's lights: their count and, per light, the direction it
// travels and its colour for a horizon factor. Only the first two lights (sun and moon) are used.
#pragma once

#include <cstdint>

class fRenderAtmosphericsLight
{
public:
    // The unit direction the light travels in world space (fourth component unused).
    virtual void GetDirection(float out[4]) const = 0;
    // The light's colour (first three components) for a horizon factor in [0, 1].
    virtual void GetColour(float horizonFactor, float out[4]) const = 0;

protected:
    ~fRenderAtmosphericsLight() = default;
};

class fRenderAtmosphericsLightList
{
public:
    virtual uint32_t GetLightCount() const = 0;
    // Null past the count.
    virtual const fRenderAtmosphericsLight* GetLight(uint32_t i) const = 0;

protected:
    ~fRenderAtmosphericsLightList() = default;
};
