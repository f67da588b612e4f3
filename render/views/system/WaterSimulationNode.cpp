// Water surfaces of the render system's water node.
#include "render/views/system/WaterSimulationNode.h"

#include <new>

WaterSimulationNode::~WaterSimulationNode()
{
    for (WaterSurface* s : m_surfaces)
        delete s;
}

WaterSurface* WaterSimulationNode::CreateSurface(uint32_t mode, void* renderSide, const void* lightBindings)
{
    auto* s = new (std::nothrow) WaterSurface();
    if (!s)
        return nullptr;
    s->mode = mode;
    s->renderSide = renderSide;
    s->lightBindings = lightBindings;
    // The item points back at its own surface, so a surface must keep its address; the list
    // therefore holds pointers, not surfaces.
    s->drawItem = {kSurfacePass, s};
    m_surfaces.PushBack(s);
    return s;
}

void WaterSimulationNode::DestroySurface(WaterSurface* surface)
{
    // Only addresses are compared, so a pointer the node does not hold is never dereferenced. The
    // entry leaves the list before its surface is freed.
    for (uint64_t i = 0; i < m_surfaces.Count(); ++i)
        if (m_surfaces[i] == surface)
        {
            m_surfaces.Erase(m_surfaces.Data() + i, m_surfaces.Data() + i + 1);
            delete surface;
            return;
        }
}
