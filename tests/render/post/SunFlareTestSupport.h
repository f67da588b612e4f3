// The world's directional lights as the lighting's query gives them (the sky's and the sun flare's
// tests), and a camera looking along +z for the sun flare's.
#pragma once

#include "render/core/material/fRenderLighting.h"
#include "render/views/frCamera.h"
#include "render/views/system/SceneLightInterfaces.h"

#include <cmath>
#include <cstring>
#include <vector>

class TestDirectionalLights final : public SceneLightQuery
{
public:
    ~TestDirectionalLights()
    {
        for (fRenderDirectionalLight* l : lights)
            l->Release();
    }
    // A light travelling along (x, y, z), normalised.
    void Add(float x, float y, float z, float r = 1.0f, float g = 1.0f, float b = 1.0f)
    {
        auto* l = new fRenderDirectionalLight();
        const float n = std::sqrt(x * x + y * y + z * z);
        const float d[4] = {x / n, y / n, z / n, 0.0f}, c[4] = {r, g, b, 1.0f};
        std::memcpy(l->direction, d, sizeof d);
        std::memcpy(l->colour, c, sizeof c);
        lights.push_back(l);
    }
    fRenderDirectionalLight* DirectionalLight(uint32_t i) const override { return i < lights.size() ? lights[i] : nullptr; }
    uint32_t DirectionalLightCount() const override { return uint32_t(lights.size()); }
    uint32_t DirectionalLightCapacity() const override { return 3; }
    void* PointLight(uint32_t) const override { return nullptr; }
    uint32_t PointLightCount() const override { return 0; }
    uint32_t PointLightCapacity() const override { return 0; }
    void* SpotLight(uint32_t) const override { return nullptr; }
    uint32_t SpotLightCount() const override { return 0; }
    uint32_t SpotLightCapacity() const override { return 0; }
    fRenderLightingState* Environment() const override { return nullptr; }

    std::vector<fRenderDirectionalLight*> lights;
};

// At the origin looking along +z with a 90 degree vertical field of view.
inline void SunFlareTestCamera(frCamera& camera, float aspect)
{
    camera.Transform = fMatrix44::Identity();
    camera.FOVY = 1.5707964f;
    camera.AspectRatio = aspect;
}
