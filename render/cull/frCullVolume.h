// A convex culling volume: outward unit planes (n, d) with n.x - d > 0 outside, the corner points
// it was built from and their bounds. The arrays belong to whoever embeds the volume; the tests
// are conservative, so a shape holding any point of the volume never classifies as outside.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>

struct frCullVolume
{
    static constexpr uint32_t kOriginIsDirection = 0x1;

    fVector4 boxMinimum;
    fVector4 boxMaximum;
    fVector4 origin;
    fVector4* planes = nullptr;
    fVector4* points = nullptr;
    uint32_t flags = 0;
    uint16_t planeCount = 0;
    uint16_t pointCount = 0;

    // Bounds over the points, all four lanes (+FLT_MAX / -FLT_MAX with no points).
    void RecomputeBounds();
    // Rigid transform (rows M0..M3) into dst, whose arrays hold at least this volume's counts.
    void Transform(frCullVolume& dst, const fMatrix44& m) const;
    // Copies counts, flags, bounds, origin, planes and points into dst's own arrays.
    void CopyTo(frCullVolume& dst) const;
    // -1 outside, 0 intersecting, 1 inside.
    int TestSphere(const float centre[3], float radius) const;
    int TestBox(const float minimum[3], const float maximum[3]) const;
    // The views (bits of the view masks) whose class the key selects and whose volume meets the box.
    // The table is the view-class table: two header words, then 512 masks.
    static uint32_t ComputeViewMask(const uint32_t* viewMaskTable, uint32_t key, const float minimum[3],
                                    const float maximum[3], const frCullVolume* const* views,
                                    const uint32_t* viewBits, uint32_t viewCount);
};

// A volume with its own inline arrays; copies point at their own storage.
template <uint16_t Planes, uint16_t Points>
struct frCullVolumeStorage : frCullVolume
{
    static constexpr uint16_t kPlaneCapacity = Planes;
    static constexpr uint16_t kPointCapacity = Points;

    frCullVolumeStorage()
    {
        planes = planeStore;
        points = pointStore;
    }
    frCullVolumeStorage(const frCullVolumeStorage& other) : frCullVolume()
    {
        planes = planeStore;
        points = pointStore;
        other.CopyTo(*this);
    }
    frCullVolumeStorage& operator=(const frCullVolumeStorage& other)
    {
        if (this != &other)
            other.CopyTo(*this);
        return *this;
    }

    fVector4 planeStore[Planes];
    fVector4 pointStore[Points];
};

using frFrustumVolume = frCullVolumeStorage<6, 8>;
using frConvexVolume = frCullVolumeStorage<12, 18>;

// The plane through p0 with normal normalise((b - p0) x (a - p0)); (0, 0, 1) for a degenerate or
// not-a-number cross product.
fVector4 frPlaneFromCorners(const fVector4& p0, const fVector4& a, const fVector4& b);
// Planes near, left, right, top, bottom (and far unless skipFar) from eight corners numbered bit 0
// right, bit 1 top, bit 2 far.
void frFrustumPlanesFromCorners(const fVector4 corners[8], fVector4 planes[6], bool skipFar);
