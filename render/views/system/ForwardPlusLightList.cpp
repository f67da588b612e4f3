// The forward-plus light list: its copy of the local lights and the buffers it feeds.
#include "render/views/system/SceneLightInterfaces.h"

#include "render/views/system/ForwardPlusLightBuffers.h"

#include <new>

static_assert(sizeof(LocalLightRecord) == sizeof(ForwardPlusLightRecord), "the culling passes read the list's records");

ForwardPlusLightList::ForwardPlusLightList(f3dDevice* device) : m_device(device)
{
    if (device)
        m_buffers = new (std::nothrow) ForwardPlusLightBuffers(device);
}

ForwardPlusLightList::~ForwardPlusLightList() { delete m_buffers; }

void ForwardPlusLightList::OnLocalLights(const LocalLightRecord* lights, uint32_t count)
{
    ++m_updates;
    m_lights.Clear();
    for (uint32_t i = 0; i < count; ++i)
        m_lights.PushBack(lights[i]);
    // The two records share one layout field for field: the buffers copy the bytes as they are.
    m_pointers.Clear();
    for (const LocalLightRecord& l : m_lights)
        m_pointers.PushBack(reinterpret_cast<const ForwardPlusLightRecord*>(&l));
    if (m_buffers)
        m_buffers->SetLights(m_pointers.Data(), uint32_t(m_pointers.Count()));
}
