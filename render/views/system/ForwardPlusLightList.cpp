#include "render/views/system/SceneLightInterfaces.h"

void ForwardPlusLightList::OnLocalLights(const LocalLightRecord* lights, uint32_t count)
{
    ++m_updates;
    m_lights.Clear();
    for (uint32_t i = 0; i < count; ++i)
        m_lights.PushBack(lights[i]);
}
