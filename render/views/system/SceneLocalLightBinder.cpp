#include "render/views/system/SceneLocalLightBinder.h"

#include "render/core/scene/fRenderConstants.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectFormat.h"
#include "render/views/system/SceneLightInterfaces.h"

#include <algorithm>

namespace
{
constexpr uint32_t kLocalLightSlots = f3dxFormat::kSceneLocalLights;

struct NearLocalLight
{
    float distanceSquared;
    const LocalLightRecord* light;
};

// The global effect's parameters, looked up on each call: views that render on several threads
// share the binder, and a view binds it once a frame.
struct SceneLocalLightParameters
{
    f3dxEffect* effect = nullptr;
    const f3dxEffectParam* count = nullptr;
    const f3dxEffectParam* positions = nullptr;
    const f3dxEffectParam* colours = nullptr;
    const f3dxEffectParam* origin = nullptr;

    explicit SceneLocalLightParameters(f3dxEffect* e) : effect(e)
    {
        if (!effect)
            return;
        count = effect->FindParameter("gNumLocalLights", true);
        positions = effect->FindParameter("gLocalLightPositionRadius", true);
        colours = effect->FindParameter("gLocalLightColour", true);
        origin = effect->FindParameter("gLocalLightOrigin", true);
    }
    bool Complete() const { return count && positions && colours; }
};
} // namespace

void SceneLocalLightBinder::Apply(fRenderContext* context)
{
    if (context)
        BindLights(context->Effect(), context->CameraPosition());
}

void SceneLocalLightBinder::Clear(fRenderContext* context)
{
    if (context)
        ClearLights(context->Effect());
}

void SceneLocalLightBinder::BindLights(f3dxEffect* effect, const float camera[3])
{
    const SceneLocalLightParameters p(effect);
    if (!p.Complete())
        return;
    f3dxEffect* e = p.effect;
    // The nearest lights that are on, by the distance of their centres from the camera; the
    // arrays hold only so many, and a far light's share of the picture is the smallest.
    NearLocalLight nearest[kLocalLightSlots];
    uint32_t n = 0;
    const uint32_t count = m_lights ? m_lights->Count() : 0;
    const LocalLightRecord* lights = m_lights ? m_lights->Lights() : nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        const LocalLightRecord& l = lights[i];
        if ((l.kind & LocalLightRecord::kSwitchedOff) || !(l.radius > 0.0f))
            continue;
        float d2 = 0.0f;
        for (int k = 0; k < 3; ++k)
            d2 += (l.position[k] - camera[k]) * (l.position[k] - camera[k]);
        if (n < kLocalLightSlots)
            nearest[n++] = {d2, &l};
        else
        {
            NearLocalLight* farthest = std::max_element(nearest, nearest + n, [](const NearLocalLight& a, const NearLocalLight& b) {
                return a.distanceSquared < b.distanceSquared;
            });
            if (d2 < farthest->distanceSquared)
                *farthest = {d2, &l};
        }
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const LocalLightRecord& l = *nearest[i].light;
        const float position[4] = {l.position[0] - camera[0], l.position[1] - camera[1], l.position[2] - camera[2], l.radius};
        const float colour[4] = {l.colour[0], l.colour[1], l.colour[2], l.inverseRadiusSquared};
        e->SetRawBytes(p.positions, 16 * i, position, 16);
        e->SetRawBytes(p.colours, 16 * i, colour, 16);
    }
    const int32_t bound = int32_t(n);
    e->SetRawValue(p.count, &bound);
    // The draws that read the forward-plus lists measure the lists' world positions from here.
    if (p.origin)
    {
        const float origin[4] = {camera[0], camera[1], camera[2], 0.0f};
        e->SetRawValue(p.origin, origin);
    }
    m_lastBound.store(n, std::memory_order_relaxed);
}

void SceneLocalLightBinder::ClearLights(f3dxEffect* effect)
{
    // Draws of later views that do not hold the binder take no lights of this one.
    const SceneLocalLightParameters p(effect);
    if (!p.count)
        return;
    const int32_t none = 0;
    p.effect->SetRawValue(p.count, &none);
}
