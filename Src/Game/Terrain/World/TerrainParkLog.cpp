// The terrain's park log line.
#include "Src/Game/Terrain/World/TerrainParkLog.h"

#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "Src/Game/Terrain/World/VoxelTerrainRenderSide.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/strings/fStringA.h"

namespace Game::Terrain
{
// Appends one section per terrain to the line, joining the terrain's own summary with the number
// of entities below it and of physics worlds that hold it. Without a terrain manager or its render
// side the line is left as it was, and so it is when there are no terrains.
void TerrainParkLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    if (!m_terrains || !m_terrains->RenderSide())
        return;
    // Picks the prefix: the first terrain opens the line and later ones are set off by a bar.
    bool first = true;
    m_terrains->ForEachTerrain([&](const VoxelTerrainObject& t) {
        const VoxelTerrainObject::Summary s = t.Summarise(*m_terrains->RenderSide());
        // The skirt's scenery is made as children of the terrain's entity.
        fLiteArray<EntityID> scenery;
        // Without a transform manager the list stays empty and the scenery count reads 0.
        if (m_transforms)
            m_transforms->CollectDescendantEntities(t.Entity(), scenery);
        // Arguments must match the format in order and width. The casts are needed because
        // variadic arguments are not converted to what %llu expects. Index 0 of the mesh figures
        // is the surface, 1 the transitions and 2 the skirt.
        line.Append(String::Format(
            "%sentity %llu, stored leaves %llu, LOD leaves %llu, %s; surface meshes %llu (%llu vertices, %llu triangles), "
            "transition meshes %llu (%llu vertices, %llu triangles), skirt meshes %llu (%llu vertices, %llu triangles); "
            "decals %llu; scenery %llu; physics worlds %u; decal meshes %s",
            first ? "terrain: " : " | ", static_cast<unsigned long long>(t.Entity()),
            static_cast<unsigned long long>(s.storedLeaves), static_cast<unsigned long long>(s.lodLeaves),
            s.settled ? "settled" : "refining", static_cast<unsigned long long>(s.meshes[0]),
            static_cast<unsigned long long>(s.vertices[0]), static_cast<unsigned long long>(s.triangles[0]),
            static_cast<unsigned long long>(s.meshes[1]), static_cast<unsigned long long>(s.vertices[1]),
            static_cast<unsigned long long>(s.triangles[1]), static_cast<unsigned long long>(s.meshes[2]),
            static_cast<unsigned long long>(s.vertices[2]), static_cast<unsigned long long>(s.triangles[2]),
            static_cast<unsigned long long>(s.decals), static_cast<unsigned long long>(scenery.Count()),
            m_terrains->PhysicsWorldsHolding(t), s.decalMeshes ? "built" : "none"));
        first = false;
    });
}
} // namespace Game::Terrain
