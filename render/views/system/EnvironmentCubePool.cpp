// The capture cube pool: cubes are made on demand and kept until the pool goes.
#include "render/views/system/EnvironmentCubePool.h"

#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <algorithm>

namespace
{
// Cubes move between two lists: Acquire puts one in the in-use list, Release moves it back to the
// free list, and the destructor releases the cubes in both, including those a caller has not given
// back.
constexpr uint8_t kCubeFormat = 21;  // R11G11B10f_In32
}  // namespace

EnvironmentCubePool::~EnvironmentCubePool()
{
    for (f3dTexture* t : m_free)
        t->Release();
    for (f3dTexture* t : m_inUse)
        t->Release();
}

uint8_t EnvironmentCubePool::MipCount() const
{
    // Counts the shifts that empty the edge: 256 takes nine, for levels 256 down to 1. An edge of
    // 0 still reports one level.
    uint8_t bits = 0;
    for (uint32_t e = m_edge; e; e >>= 1)
        ++bits;
    return bits ? bits : 1;
}

f3dTexture* EnvironmentCubePool::Acquire()
{
    f3dTexture* cube = nullptr;
    if (!m_free.empty())
    {
        cube = m_free.back();
        m_free.pop_back();
    }
    else if (m_device)
        cube = m_device->CreateTextureCube(kCubeFormat, uint16_t(m_edge), MipCount(), kf3dTexture_UnorderedAccess);
    if (cube)
        m_inUse.push_back(cube);
    return cube;
}

void EnvironmentCubePool::Release(f3dTexture* cube)
{
    if (!cube)
        return;
    const auto it = std::find(m_inUse.begin(), m_inUse.end(), cube);
    if (it == m_inUse.end())
        return;
    // Leaving the in-use list first means a second Release of the same cube finds nothing and
    // cannot list it as free twice.
    m_inUse.erase(it);
    m_free.push_back(cube);
}
