// Box against half-spaces by the corners farthest along and against each normal. Every step is a
// monotone float operation, so a box inside another never classifies further out than it: a
// spatial index may skip a node's loose box without losing an item it holds.
#include "render/cull/frCullVolume.h"

bool frCullVolume::AddPlane(const frCullPlane& plane)
{
    if (m_planeCount == kMaxPlanes)
        return false;
    m_planes[m_planeCount++] = plane;
    return true;
}

int frCullVolume::TestBox(const float minimum[3], const float maximum[3]) const
{
    int result = 1;
    for (uint32_t i = 0; i < m_planeCount; ++i)
    {
        const frCullPlane& p = m_planes[i];
        const float farX = p.nx >= 0.0f ? maximum[0] : minimum[0];
        const float farY = p.ny >= 0.0f ? maximum[1] : minimum[1];
        const float farZ = p.nz >= 0.0f ? maximum[2] : minimum[2];
        const float nearX = p.nx >= 0.0f ? minimum[0] : maximum[0];
        const float nearY = p.ny >= 0.0f ? minimum[1] : maximum[1];
        const float nearZ = p.nz >= 0.0f ? minimum[2] : maximum[2];
        if (p.nx * farX + p.ny * farY + p.nz * farZ + p.w < 0.0f)
            return -1;
        if (p.nx * nearX + p.ny * nearY + p.nz * nearZ + p.w < 0.0f)
            result = 0;
    }
    return result;
}
