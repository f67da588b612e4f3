// The view binder that gives a view's scene draws the world's local lights: the nearest of the
// forward-plus list's lights that are on, camera-relative, in the constants every lit scene
// program reads (SceneLighting.glsl), and the camera position they are measured from, which the
// pixel stages that read a culling view's tile lists take the lists' world positions from. Views
// without culling (and stages without the lists) shade with the constants' lights. It reads the list on the thread that renders the view,
// after the frame's lights were applied.
#pragma once

#include "render/core/scene/fRenderTexture.h"

#include <atomic>
#include <cstdint>

class ForwardPlusLightList;
class f3dxEffect;

// Named after the light count it writes; the lights' two arrays go with it.
class SceneLocalLightBinder final : public fParameterBinderBase
{
public:
    explicit SceneLocalLightBinder(const ForwardPlusLightList* lights)
        : fParameterBinderBase("gNumLocalLights"), m_lights(lights)
    {
    }

    void Apply(fRenderContext* context) override;
    void Clear(fRenderContext* context) override;
    // What Apply and Clear write, given the global effect and the camera position that the
    // draws' camera-relative constants are measured from.
    void BindLights(f3dxEffect* effect, const float camera[3]);
    void ClearLights(f3dxEffect* effect);

    // The lights the last Apply gave its view's draws; any thread may read it.
    uint32_t LastBound() const { return m_lastBound.load(std::memory_order_relaxed); }

private:
    const ForwardPlusLightList* m_lights;
    std::atomic<uint32_t> m_lastBound{0};
};
