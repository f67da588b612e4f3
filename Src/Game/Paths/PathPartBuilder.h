// PathPartBuilder: the receiver through which path parts are built and grounded, and the narrow
// terrain services it needs (ground search and footprint test), which the terrain editor supplies.
#pragma once

#include "Src/Game/Paths/PathPartGeometry.h"
#include "kestro/src/core/entity/EntityID.h"

class AssetPackageProviderManager;
class SymbolHandle;

namespace Game::PathsLib
{
// What path building asks of the terrain. Implementations answer for one voxel terrain entity.
class PathTerrainServices
{
public:
    // Searches above and below the point within the half range in the extent's first lane. On
    // true, writes lane 0 = ground height and the other lanes the point's height; on false
    // leaves the out value alone.
    virtual bool FindGroundInVerticalLocality(EntityID terrain, const fVector3& point, const fVector4& extent,
                                              fVector4& outGround) const = 0;
    // 0 when the outline's footprint fits the terrain within the slope, 2 for an empty outline,
    // another non-zero code otherwise.
    virtual int32_t TestFootprint(EntityID terrain, const PathOutline& outline, float maxSlopeAngle) const = 0;

    // Public and virtual: a world hands its path manager the services to own.
    virtual ~PathTerrainServices() = default;
};

// Path resources the part builders read: only the edge width of an extrusion (the float at byte
// 28 of its "pathextrusion" data) shapes a part's inner outline.
class PathResourceSource
{
public:
    // False when no extrusion of that name resolves (or its data is not loaded yet).
    virtual bool FindExtrusionWidth(const SymbolHandle& name, float& width) const = 0;

protected:
    ~PathResourceSource() = default;
};

inline constexpr float kPathGroundSearchHalfRange = 3.0f;
// Grounded parts may not sit on terrain steeper than atan(0.58).
inline constexpr float kPathMaxFootprintSlope = 0.52528f;

class PathPartBuilder
{
public:
    PathPartBuilder() = default;
    PathPartBuilder(const PathTerrainServices* terrain, EntityID terrainEntity,
                    AssetPackageProviderManager* assets = nullptr)
        : m_terrain(terrain), m_terrainEntity(terrainEntity), m_assets(assets)
    {
    }

    // Ground height within 3.0 above or below the point; false without a terrain or ground there.
    bool FindGroundHeight(const fVector3& point, float& height) const;
    // The extrusion's edge width; false when the name is 0 or does not resolve.
    bool FindExtrusionWidth(const SymbolHandle& name, float& width) const;
    void SetResources(const PathResourceSource* r) { m_resources = r; }
    const PathResourceSource* Resources() const { return m_resources; }

    // With terrain services and a terrain: the point moved onto the ground found within 3.0 of it,
    // true when the point lay less than 1 above that ground. Otherwise the point itself and false.
    bool SnapToGround(const fVector3& point, fVector3& out) const;

    bool HasTerrain() const { return m_terrain && m_terrainEntity != 0; }
    const PathTerrainServices* TerrainServices() const { return m_terrain; }
    EntityID TerrainEntity() const { return m_terrainEntity; }
    void SetTerrainEntity(EntityID e) { m_terrainEntity = e; }
    void SetTerrainServices(const PathTerrainServices* t) { m_terrain = t; }
    AssetPackageProviderManager* Assets() const { return m_assets; }

private:
    const PathTerrainServices* m_terrain = nullptr;
    EntityID m_terrainEntity = 0;
    AssetPackageProviderManager* m_assets = nullptr;
    const PathResourceSource* m_resources = nullptr;
};
} // namespace Game::PathsLib
