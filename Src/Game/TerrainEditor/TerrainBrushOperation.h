// The brush operations of terrain change lists: six sphere brushes that change stored voxels and
// three removal shapes that carve into every voxel of their region. An operation never writes a
// grid: Apply appends the values it wants to an edit record, and the editor writes them and keeps
// the old values for undo. Operations do not change after creation, so previews may apply them
// again and extraction workers may read them at once.
#pragma once

#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "simulation/physics/fConvexHull.h"

#include <cstdint>
#include <emmintrin.h>

class SpatialDatabase;

namespace Game::Terrain
{
class VoxelGrid;

// Preview highlight colours by the change list's status (0xAARRGGBB).
constexpr uint32_t kTerrainHighlightCommittable = 0xFF00FFFFu;
constexpr uint32_t kTerrainHighlightUndecided = 0xFFFF7F00u;
constexpr uint32_t kTerrainHighlightBlocked = 0xFFFF0000u;

// The spatial filter and the hit flags that let carving pass (track, elevated path).
constexpr uint16_t kTerrainObstructionFilter = 33;
constexpr uint16_t kTerrainRemovalPassFlags = 0x110;

// A value -1..1 as a stored sample: x·127 rounded half to even, clamped to -127..127. Clamped
// first (a value past the bounds rounds to them either way), then rounded by the processor's
// default rounding; NaN passes the clamp and converts to 0.
inline int8_t TerrainQuantiseSample(float x)
{
    const __m128 v = _mm_set_ss(x * 127.0f);
    return int8_t(_mm_cvtss_si32(_mm_max_ss(_mm_set_ss(-127.0f), _mm_min_ss(_mm_set_ss(127.0f), v))));
}
// A 0..1 channel as a byte: x·255 rounded half to even, saturated to 0..255.
uint32_t TerrainQuantiseChannel(float x);
// Channel 0..3 (red, green, blue, alpha) of a 0xAARRGGBB colour as 0..1.
float TerrainColourChannel(uint32_t colour, int channel);
// Red, green, blue, alpha (0..1 each) as 0xAARRGGBB with the channel rounding.
uint32_t TerrainPackColour(const float channels[4]);

class TerrainBrushOperation
{
public:
    virtual ~TerrainBrushOperation() = default;
    // World-space box of the stroke.
    virtual void GetBounds(fVector4& boundsMin, fVector4& boundsMax) const = 0;
    // Appends the new samples or paints of the grid's voxels in region (min inclusive, max
    // exclusive, inside the grid's bounds); regionOrigin is the terrain voxel of region.min.
    virtual void Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                       const int32_t regionOrigin[3]) const = 0;
    // Tints preview vertices (positions + offset are world positions); colours read and written.
    virtual void ApplyPreviewHighlight(uint32_t colour, const fVector4& offset, const float* positions, uint32_t* colours,
                                       uint64_t count) const = 0;
    // True when the spatial entries around the stroke allow it (null database: nothing blocks).
    virtual bool TestForObstructions(const SpatialDatabase* database, float margin, uint16_t filter) const = 0;
    virtual bool IsRemoval() const = 0;
};

// The six brushes share a centre, a radius and a strength; they change stored voxels only.
class TerrainSphereBrush : public TerrainBrushOperation
{
public:
    TerrainSphereBrush(const fVector3& centre, float radius, float strength)
        : m_centre(centre), m_radius(radius), m_strength(strength)
    {
    }
    void GetBounds(fVector4& boundsMin, fVector4& boundsMax) const override;
    void ApplyPreviewHighlight(uint32_t colour, const fVector4& offset, const float* positions, uint32_t* colours,
                               uint64_t count) const override;
    bool IsRemoval() const override { return false; }

    const fVector3& Centre() const { return m_centre; }
    float Radius() const { return m_radius; }
    float Strength() const { return m_strength; }

protected:
    // Any hit blocks; with removalRule only hits without the pass flags block.
    bool SphereQueryAllows(const SpatialDatabase* database, float margin, uint16_t filter, bool removalRule) const;

    fVector3 m_centre;
    float m_radius;
    float m_strength;
};

class DrawWithTestBrushOperation final : public TerrainSphereBrush
{
public:
    using TerrainSphereBrush::TerrainSphereBrush;
    void Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
               const int32_t regionOrigin[3]) const override;
    bool TestForObstructions(const SpatialDatabase* database, float margin, uint16_t filter) const override
    {
        return SphereQueryAllows(database, margin, filter, m_strength < 0.0f);
    }
};

class FlattenOperation final : public TerrainSphereBrush
{
public:
    FlattenOperation(const fVector3& centre, float radius, float strength, float height)
        : TerrainSphereBrush(centre, radius, strength), m_height(height)
    {
    }
    void Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
               const int32_t regionOrigin[3]) const override;
    bool TestForObstructions(const SpatialDatabase* database, float margin, uint16_t filter) const override
    {
        return SphereQueryAllows(database, margin, filter, false);
    }
    float Height() const { return m_height; }

private:
    float m_height;
};

class PushPullOperation final : public TerrainSphereBrush
{
public:
    using TerrainSphereBrush::TerrainSphereBrush;
    void Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
               const int32_t regionOrigin[3]) const override;
    bool TestForObstructions(const SpatialDatabase* database, float margin, uint16_t filter) const override
    {
        return SphereQueryAllows(database, margin, filter, m_strength < 0.0f);
    }
};

class SmoothOperation final : public TerrainSphereBrush
{
public:
    using TerrainSphereBrush::TerrainSphereBrush;
    void Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
               const int32_t regionOrigin[3]) const override;
    bool TestForObstructions(const SpatialDatabase* database, float margin, uint16_t filter) const override
    {
        return SphereQueryAllows(database, margin, filter, false);
    }
};

// Channel values in the order red, green, blue, alpha; mask bit i set for each channel given.
class PaintVoxelColoursOperation final : public TerrainSphereBrush
{
public:
    PaintVoxelColoursOperation(const fVector3& centre, float radius, float strength, const float values[4],
                               uint32_t channelMask);
    void Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
               const int32_t regionOrigin[3]) const override;
    bool TestForObstructions(const SpatialDatabase*, float, uint16_t) const override { return true; }
    uint32_t ChannelMask() const { return m_mask; }
    float Value(int channel) const { return m_values[channel]; }

private:
    float m_values[4];
    uint32_t m_mask;
};

// The script class's auto-paint settings as an operation copies them (colours red, green, blue,
// alpha; angles in radians).
struct AutoPaintSettings
{
    float top[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float side[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float exposed[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float enclosed[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    float transitionAngle = 0.7853982f;
    float transitionWidth = 0.3926991f;
    float exposureScale = 8.0f;
    float exposureOffset = 0.0f;
    float enclosedScale = 8.0f;
    float enclosedOffset = 0.0f;
};

class AutoPaintVoxelColoursOperation final : public TerrainSphereBrush
{
public:
    AutoPaintVoxelColoursOperation(const fVector3& centre, float radius, float strength, const AutoPaintSettings& settings)
        : TerrainSphereBrush(centre, radius, strength), m_settings(settings)
    {
    }
    void Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
               const int32_t regionOrigin[3]) const override;
    bool TestForObstructions(const SpatialDatabase*, float, uint16_t) const override { return true; }
    const AutoPaintSettings& Settings() const { return m_settings; }

private:
    AutoPaintSettings m_settings;
};

// Removal shapes raise samples (carve) wherever the shape asks for emptier values than stored.
class RemoveSphereOperation final : public TerrainBrushOperation
{
public:
    RemoveSphereOperation(const fVector3& centre, float radius) : m_centre(centre), m_radius(radius) {}
    void GetBounds(fVector4& boundsMin, fVector4& boundsMax) const override;
    void Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
               const int32_t regionOrigin[3]) const override;
    void ApplyPreviewHighlight(uint32_t colour, const fVector4& offset, const float* positions, uint32_t* colours,
                               uint64_t count) const override;
    bool TestForObstructions(const SpatialDatabase* database, float margin, uint16_t filter) const override;
    bool IsRemoval() const override { return true; }

private:
    fVector3 m_centre;
    float m_radius;
};

class RemoveCapsuleOperation final : public TerrainBrushOperation
{
public:
    RemoveCapsuleOperation(const fVector3& p0, const fVector3& p1, float radius) : m_p0(p0), m_p1(p1), m_radius(radius) {}
    void GetBounds(fVector4& boundsMin, fVector4& boundsMax) const override;
    void Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
               const int32_t regionOrigin[3]) const override;
    void ApplyPreviewHighlight(uint32_t colour, const fVector4& offset, const float* positions, uint32_t* colours,
                               uint64_t count) const override;
    bool TestForObstructions(const SpatialDatabase* database, float margin, uint16_t filter) const override;
    bool IsRemoval() const override { return true; }

private:
    fVector3 m_p0, m_p1;
    float m_radius;
};

// The fixed test hull: a double pyramid around c, 10 m wide in x and z and 20 m tall.
class RemoveTestHullOperation final : public TerrainBrushOperation
{
public:
    explicit RemoveTestHullOperation(const fVector3& centre);
    void GetBounds(fVector4& boundsMin, fVector4& boundsMax) const override;
    void Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
               const int32_t regionOrigin[3]) const override;
    void ApplyPreviewHighlight(uint32_t colour, const fVector4& offset, const float* positions, uint32_t* colours,
                               uint64_t count) const override;
    bool TestForObstructions(const SpatialDatabase* database, float margin, uint16_t filter) const override;
    bool IsRemoval() const override { return true; }
    // Signed distance in world units: negative inside (the face plane nearest zero), else the
    // distance to the nearest face the point is in front of.
    float SignedDistance(const fVector3& q) const;

private:
    fConvexHull m_hull;
    // The hull's faces as triangles, three points each.
    fArray<fVector3> m_triangles;
};
} // namespace Game::Terrain
