// Copies of a terrain spec's render names, and the record that carries them to the render side.
#include "Src/Game/Terrain/World/VoxelTerrainLifetimeRecord.h"

#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "kestro/src/core/streaming/AssetPackage.h"

namespace Game::Terrain
{
// Copies a spec's names into owned strings and pairs that copy with a counted package reference.
// Make acquires both and Release gives both back. The record has no destructor, so Release must be
// called explicitly, and plain copies of a record share the same two pointers.
VoxelTerrainRenderSpec VoxelTerrainRenderSpec::CopyOf(EntityID entity, const VoxelTerrainSpec& spec, ResourceContext* context)
{
    VoxelTerrainRenderSpec out;
    out.entity = entity;
    out.heightSource = spec.heightSource;
    out.context = context;
    out.skirtResourceName = fStringA(spec.skirtResourceName ? spec.skirtResourceName : "");
    // A null array counts as empty whatever its count says. A null name inside an array still gets
    // an empty entry, so indices match the spec's.
    for (uint64_t i = 0; spec.terrainMaterialNames && i < spec.terrainMaterialCount; ++i)
        out.terrainMaterialNames.PushBack(fStringA(spec.terrainMaterialNames[i] ? spec.terrainMaterialNames[i] : ""));
    for (uint64_t i = 0; spec.skirtMaterialNames && i < spec.skirtMaterialCount; ++i)
        out.skirtMaterialNames.PushBack(fStringA(spec.skirtMaterialNames[i] ? spec.skirtMaterialNames[i] : ""));
    return out;
}

VoxelTerrainLifetimeRecord VoxelTerrainLifetimeRecord::Make(EntityID entity, const VoxelTerrainSpec& spec,
                                                            Resource::AssetPackage* package, ResourceContext* worldContext)
{
    if (package)
        package->AddRef();
    ResourceContext* context = package && package->Context() ? package->Context() : worldContext;
    return VoxelTerrainLifetimeRecord{package, new VoxelTerrainRenderSpec(VoxelTerrainRenderSpec::CopyOf(entity, spec, context))};
}

void VoxelTerrainLifetimeRecord::Release()
{
    if (package)
        package->Release();
    delete spec;
    package = nullptr;
    // With both pointers null, a second Release on this same record does nothing.
    spec = nullptr;
}
} // namespace Game::Terrain
