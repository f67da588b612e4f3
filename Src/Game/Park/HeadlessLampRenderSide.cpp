// The lamps' recording render side.
#include "Src/Game/Park/HeadlessLampRenderSide.h"

#include "kestro/src/core/entity/TransformManager.h"

namespace Game::Park
{
int32_t HeadlessLampRenderSide::GetRenderTransformID(EntityID entity)
{
    if (!m_transforms)
        return -1;
    const TransformID id = m_transforms->GetTransformIndex(entity);
    // Ids above INT32_MAX would turn negative in the signed result, where -1 already means no
    // transform.
    return id == kNoTransform || id > uint32_t(INT32_MAX) ? -1 : int32_t(id);
}

void HeadlessLampRenderSide::SetLightEnabled(int32_t renderTransformId, bool enabled)
{
    if (renderTransformId == -1)
        return;
    bool& state = m_states[renderTransformId];
    // The lit count moves on a change of state, while m_switches counts repeats too: on, on, off
    // from unlit gives one up and one down, but three switches.
    if (state != enabled)
    {
        if (enabled)
            m_lit.fetch_add(1, std::memory_order_acq_rel);
        else
            m_lit.fetch_sub(1, std::memory_order_acq_rel);
    }
    state = enabled;
    m_switches.fetch_add(1, std::memory_order_acq_rel);
}
} // namespace Game::Park
