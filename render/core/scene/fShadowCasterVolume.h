// The region whose objects can throw a shadow into what a camera sees: the camera frustum (or
// the part of it inside a shadow camera's frustum) swept against the light. Planes are
// (nx, ny, nz, w) with outward normals: a point p is inside when n . p <= w.
#pragma once

#include "render/views/ShadowCasterRegistry.h"

#include <cstdint>

class frCamera;

struct fCasterVector
{
    float x, y, z, w;
};

// The culling record a builder writes: the caller's arrays and their room. Planes and points
// beyond the room are left out (the volume then culls less, never wrongly).
struct fCasterVolumeRecord
{
    fCasterVector* planes = nullptr;
    fCasterVector* points = nullptr;
    uint16_t planeRoom = 0;
    uint16_t pointRoom = 0;
    uint16_t planeCount = 0;
    uint16_t pointCount = 0;
    uint32_t flags = 0;
    fCasterVector direction = {};
    fCasterVector boxMin = {};
    fCasterVector boxMax = {};
};

// A camera frustum as the builders read it: planes 0 near, 1-4 sides, 5 far; points 0-3 on the
// near plane and point i + 4 behind point i on the far plane; the forward axis.
struct fCasterFrustum
{
    fCasterVector planes[6];
    fCasterVector points[8];
    fCasterVector forward;
};

class fShadowCasterVolume
{
public:
    static constexpr uint32_t kRoom = 32;

    fShadowCasterVolume() { Initialise(); }
    void Initialise();

    // The frustum extruded by `distance` against d.
    void BuildFromFrustum(fCasterVolumeRecord* out, const fCasterFrustum& frustum, const fCasterVector& d, float distance);
    // The view frustum cut by the shadow camera's, for the shadow camera's forward axis; the
    // shadow camera's planes 1-5 and points lead the record.
    void BuildFromFrustumPair(fCasterVolumeRecord* out, const fCasterFrustum& shadowCamera, const fCasterFrustum& viewCamera);
    // Mode 0 keeps the silhouette points, 1 projects them onto the plane through `point` across
    // d, 2 moves them by `distance` against d.
    void Extrude(const fCasterVector& d, uint32_t mode, const fCasterVector& point, float distance);
    // The same on the renderer's records: a camera frustum's 6 planes and 8 points in, the volume
    // into `out`, whose arrays hold `planeRoom` planes and `pointRoom` points.
    void BuildFromFrustum(frCullVolume& out, uint16_t planeRoom, uint16_t pointRoom, const frCullVolume& frustum,
                          const float direction[3], float distance);
    // Both cameras' frusta are brought up to date first.
    void BuildFromFrustumPair(frCullVolume& out, uint16_t planeRoom, uint16_t pointRoom, frCamera& shadowCamera,
                              frCamera& viewCamera);
    static fCasterVector ClipSegment(const fCasterFrustum& shadowCamera, const fCasterFrustum& viewCamera, uint32_t i, uint32_t j);

    uint32_t PointCount() const { return m_pointCount; }
    uint32_t PlaneCount() const { return m_planeCount; }
    const fCasterVector* Points() const { return m_points; }
    const fCasterVector* Planes() const { return m_planes; }

private:
    struct Edge
    {
        uint32_t face0, face1, point0, point1;
    };
    void Write(fCasterVolumeRecord* out, const fCasterVector& d, const fCasterVector* leadPlanes, uint32_t leadPlaneCount,
               const fCasterVector* leadPoints, uint32_t leadPointCount) const;

    fCasterVector m_pointsA[kRoom];
    Edge m_edgesA[kRoom];
    fCasterVector m_planesA[kRoom];
    fCasterVector m_pointsB[kRoom];
    Edge m_edgesB[kRoom];
    fCasterVector m_planesB[kRoom];
    fCasterVector* m_points;
    Edge* m_edges;
    fCasterVector* m_planes;
    fCasterVector* m_outPoints;
    Edge* m_spareEdges;
    fCasterVector* m_outPlanes;
    uint32_t m_pointCount;
    uint32_t m_planeCount;
    uint32_t m_edgeCount;
};

// The scene graph's shadow-view builder over fShadowCasterVolume: the caster volume of a view
// frustum for a directional light, into a record with room for 12 planes and 18 points.
class fShadowCasterVolumeBuilder final : public ShadowCasterVolumeBuilder
{
public:
    static constexpr uint16_t kPlaneRoom = 12;
    static constexpr uint16_t kPointRoom = 18;
    void Build(const frCullVolume& view, const float direction[3], float distance, frCullVolume& out) const override;
};
