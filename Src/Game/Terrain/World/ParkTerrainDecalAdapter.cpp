// Park decals on the terrain's decal set. The set's piece types keep the material's binders alive
// through the key's counted references.
#include "Src/Game/Terrain/World/ParkTerrainDecalAdapter.h"

#include "Src/Game/Terrain/VoxelTerrainDecalSet.h"
#include "kestro/src/core/containers/fArray.h"

namespace
{
// Translates park decals into the decal set's terms and forwards them. AddDecal makes a type key
// from the material's name and two binders and an outline from the edges; the id it returns is
// what RemoveDecal takes later. These callbacks let each key count its references to the binders.
const Game::Terrain::DecalRefCounting kBinderCounting = {
    [](void* binder) { static_cast<fMaterialParameterBinder*>(binder)->AddRef(); },
    [](void* binder) { static_cast<fMaterialParameterBinder*>(binder)->Release(); },
};
} // namespace

int64_t ParkTerrainDecalAdapter::AddDecal(const TerrainDecalEdge* edges, uint32_t edgeCount,
                                          const TerrainDecalMaterial& material, float lowest, float highest)
{
    using namespace Game::Terrain;
    // Holds one segment per edge in the given order, so edgeCount is also its length.
    fArray<DecalCubicSegment> outline;
    for (uint32_t i = 0; i < edgeCount; ++i)
    {
        const TerrainDecalEdge& e = edges[i];
        outline.PushBack(DecalCubicSegment{{e.start[0], e.start[1]}, {e.control1[0], e.control1[1]},
                                           {e.control2[0], e.control2[1]}});
    }
    const DecalTypeKey key(material.name, material.first, material.second, &kBinderCounting);
    // Remains -1 unless the set writes an id.
    int64_t id = -1;
    m_set.AddDecal(id, key, outline.Data(), edgeCount, lowest, highest);
    return id;
}

void ParkTerrainDecalAdapter::RemoveDecal(int64_t key)
{
    m_set.RemoveDecal(key);
}
