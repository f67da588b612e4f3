// A convex culling volume as an intersection of half-spaces. Only the box classification that
// the spatial indexes need lives here; the view-building side of culling volumes comes later.
#pragma once

#include <cstdint>

struct frCullPlane
{
    // A point p is inside when nx * p.x + ny * p.y + nz * p.z + w >= 0.
    float nx, ny, nz, w;
};

class frCullVolume
{
public:
    static constexpr uint32_t kMaxPlanes = 16;

    // False when the volume already holds kMaxPlanes planes.
    bool AddPlane(const frCullPlane& plane);
    uint32_t PlaneCount() const { return m_planeCount; }
    const frCullPlane& Plane(uint32_t i) const { return m_planes[i]; }

    // -1: the box lies wholly outside one plane; 1: wholly inside every plane; 0: otherwise.
    // Conservative: a box reported -1 has no point inside the volume.
    int TestBox(const float minimum[3], const float maximum[3]) const;

private:
    frCullPlane m_planes[kMaxPlanes] = {};
    uint32_t m_planeCount = 0;
};
