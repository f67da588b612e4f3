// The lamps' lights over the Light component and the world's lighting.
#include "Src/Game/Park/ParkLampLights.h"

#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/system/LightComponentManager.h"
#include "render/views/system/SceneLightingSystem.h"

namespace Game::Park
{
int32_t ParkLampLights::GetRenderTransformID(EntityID entity)
{
    const uint32_t handle = m_lights ? m_lights->FindHandle(entity) : kNoRenderTransform;
    // Ids are signed with -1 for none, so a handle above INT32_MAX, such as 2147483648, also
    // answers -1 instead of becoming some other negative id.
    return handle == kNoRenderTransform || handle > uint32_t(INT32_MAX) ? -1 : int32_t(handle);
}

void ParkLampLights::SetLightEnabled(int32_t renderTransformId, bool enabled)
{
    if (renderTransformId == -1 || !m_lights)
        return;
    m_lights->SetEnabledByHandle(uint32_t(renderTransformId), enabled);
    // Counts requests passed on, not changes: switching a lit lamp on again still adds one.
    m_switches.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t ParkLampLights::LitCount() const
{
    // Without a backend, or with a lighting subsystem of another type, this is null and the count
    // is 0.
    const auto* lighting =
        m_backend ? dynamic_cast<const SceneLightingSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kLighting)) : nullptr;
    return lighting ? lighting->PublishedLitLocalLights() : 0u;
}
} // namespace Game::Park
