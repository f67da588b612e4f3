// The mapped view of a back-end texture: every plane's levels from a first level, each locked for
// writing with its size, pitch and data, taken from a fixed pool of views. Destroying it (Release)
// unlocks every locked level, so the device copies the staged bytes back, and returns it to the
// pool. Render thread only (the locks are the device's); the pool itself is locked for any thread.
#pragma once

#include "interface/movies/render/BackEndTexture.h"

#include <cstdint>

class f3dView;

namespace movies
{
class BackEndMappedView
{
public:
    static constexpr uint32_t kPoolSize = 16;
    static constexpr uint32_t kMaxPlanes = 4;
    static constexpr uint32_t kMaxLevels = BackEndTexture::kMaxUploadLevels;

    // The levels [firstLevel, firstLevel + levelCount) of every plane, cut to what the planes
    // have; null when the pool is empty or the texture has no planes. A level that cannot be
    // locked is let go again and marks the view failed.
    static BackEndMappedView* Acquire(BackEndTexture& texture, uint32_t firstLevel, uint32_t levelCount);
    void Release();

    bool Failed() const { return m_failed; }
    uint32_t PlaneCount() const { return m_planes; }
    uint32_t LevelCount() const { return m_levels; }
    uint32_t FirstLevel() const { return m_first; }
    // Plane-major: plane * LevelCount() + level (from the first).
    const BackEndMappedPlane* Planes() const { return m_mapped; }
    const BackEndMappedPlane& At(uint32_t plane, uint32_t level) const { return m_mapped[plane * m_levels + level]; }
    // Views of the pool in use now.
    static uint32_t InUseCount();

private:
    friend struct BackEndMappedViewPool;
    BackEndMappedView() = default;
    void Unlock();

    BackEndMappedPlane m_mapped[kMaxPlanes * kMaxLevels] = {};
    f3dView* m_views[kMaxPlanes * kMaxLevels] = {};
    uint32_t m_planes = 0, m_levels = 0, m_first = 0;
    bool m_failed = false;
    bool m_inUse = false;
};
}  // namespace movies
