// A terrain's lifetime record in the render component table: the entity's asset package and a
// copy of what its render object is made from. The spec a terrain was added with is gone by the
// apply step that reads the record, so everything the render side needs is copied here.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ResourceContext;
namespace Resource
{
class AssetPackage;
}

namespace Game::Terrain
{
struct VoxelTerrainSpec;

// The spec's names and the context they resolve in. The context is the asset package's, else the
// world's; it outlives every record (the world's context lives as long as the world's render side,
// a package's as long as the package, which the record and the render object hold).
struct VoxelTerrainRenderSpec
{
    EntityID entity = 0;
    int32_t heightSource = 0;
    ResourceContext* context = nullptr;
    fStringA skirtResourceName;
    fArray<fStringA> terrainMaterialNames;
    fArray<fStringA> skirtMaterialNames;

    static VoxelTerrainRenderSpec CopyOf(EntityID entity, const VoxelTerrainSpec& spec, ResourceContext* context);
};

// The payload of a terrain's addition record: 16 bytes, 8-byte aligned. The record holds one
// reference on the package (may be null) and owns the copy; the kind's handler releases both once
// the addition is applied.
struct VoxelTerrainLifetimeRecord
{
    Resource::AssetPackage* package;
    VoxelTerrainRenderSpec* spec;

    // Takes a reference on the package.
    static VoxelTerrainLifetimeRecord Make(EntityID entity, const VoxelTerrainSpec& spec, Resource::AssetPackage* package,
                                           ResourceContext* worldContext);
    void Release();
};
static_assert(sizeof(VoxelTerrainLifetimeRecord) == 16, "a terrain's lifetime record is 16 bytes");
} // namespace Game::Terrain
