// The clouds' moving ellipsoids: up to 256 spheres in grid units that drift with the wind, grow
// inside the disc about the grid's centre, shrink outside it and are reborn at random once their
// x-z circle reaches the grid's edge. They feed the automaton's humidity and activation. Updated on
// the CPU and uploaded whole every frame; render thread only.
#pragma once

#include <cstdint>

class f3dBuffer;
class f3dDevice;

// The element of the shaders' `g_ellipsoids` (24 bytes).
struct CloudEllipsoid
{
    float position[3];
    float radius;
    float radiusRcp;
    float strength;
};
static_assert(sizeof(CloudEllipsoid) == 24, "an ellipsoid element is 24 bytes");

// What one update reads: the "View.Clouds.Ellipsoids." parameters, the wind speed and the
// atmosphere's wind direction.
struct CloudEllipsoidSettings
{
    uint32_t count = 256;
    float minRadius = 0.05f, maxRadius = 0.1f;
    float minGrowSpeed = 2.0f, maxGrowSpeed = 7.0f;
    float innerSize = 0.5f, outerSize = 0.6f;
    float windSpeed = 0.001f;
    float wind[3] = {0, 0, 1};
};

class fRenderCloudEllipsoidSet
{
public:
    static constexpr uint32_t kCapacity = 256;

    fRenderCloudEllipsoidSet();
    ~fRenderCloudEllipsoidSet();
    fRenderCloudEllipsoidSet(const fRenderCloudEllipsoidSet&) = delete;
    fRenderCloudEllipsoidSet& operator=(const fRenderCloudEllipsoidSet&) = delete;

    // One frame of frame time t. Only the first min(count, 256) entries move; the rest keep their
    // state until the count reaches them again.
    void Update(float t, const CloudEllipsoidSettings& settings);
    // Copies the active entries into `g_ellipsoids`, made on first use (nothing without a device).
    void Upload(f3dDevice* device);

    uint32_t ActiveCount() const { return m_active; }
    const CloudEllipsoid& Ellipsoid(uint32_t i) const { return m_entries[i].shape; }
    float TargetRadius(uint32_t i) const { return m_entries[i].targetRadius; }
    float GrowthSpeed(uint32_t i) const { return m_entries[i].growSpeed; }
    f3dBuffer* Buffer() const { return m_buffer; }

    // The fall-off of growth with the distance d from the grid's centre in the x-z plane: 1 inside
    // the inner disc, 0 outside the outer one. An inner size not below the outer one gives a step
    // at the outer size (there is no ramp to divide by).
    static float Falloff(float d, float innerSize, float outerSize);

private:
    struct Entry
    {
        CloudEllipsoid shape;
        float targetRadius;
        float growSpeed;
    };
    void Respawn(Entry& e, const CloudEllipsoidSettings& settings) const;

    Entry m_entries[kCapacity];
    uint32_t m_active = 0;
    f3dBuffer* m_buffer = nullptr;
};
