// The recording render HAL: scenes, targets and the movies displayed in them.
#include "interface/movies/RenderHAL.h"

namespace movies
{
RenderHAL::RenderHAL(void* device, void* effectPool, CommandConsumer* consumer, const MeshCacheParams& meshCache,
                     uint32_t maskMode)
    : m_device(device), m_effectPool(effectPool), m_consumer(consumer), m_meshCache(meshCache), m_maskMode(maskMode)
{
}

bool RenderHAL::BeginScene()
{
    m_inScene = true;
    ++m_scenes;
    m_lastScene.Clear();
    return true;
}

void RenderHAL::EndScene()
{
    m_inScene = false;
}

void RenderHAL::SetTargets(void* colour, void* depth)
{
    m_colour = colour;
    m_depth = depth;
}

void RenderHAL::SetScaleConstant(const float value[4])
{
    for (int i = 0; i < 4; ++i)
        m_scaleConstant[i] = value[i];
    m_scaleChanged = true;
}

void RenderHAL::Display(const MovieInstance& movie)
{
    ++m_displays;
    m_lastScene.PushBack(Drawn{&movie, m_colour, m_tolerances.values[1]});
    // The next primitive uploads the constant; nothing is drawn here.
    m_scaleChanged = false;
}
}  // namespace movies
