// Placing a skirt resource's scenery lists.
#include "Src/Game/Terrain/World/VoxelTerrainScenery.h"

#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/World/VoxelTerrainHeightSource.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/resource/VoxelSkirtResourceType.h"

#include <cmath>

namespace Game::Terrain
{
// Turns a skirt's point lists into queued prefab requests parented to the terrain. The grid's
// bounds split the points of the placement lists: those beyond get the outside prefab on every
// call, those within get the inside prefab only on a new terrain. The radius lists follow, with no
// bounds test. A prefab that the queue does not find has its points skipped.
bool PrefabSceneryQueue::HasPrefab(const char* name)
{
    return m_prefabs && m_prefabs->FindPrefab(fStringA(name), nullptr) != nullptr;
}

void PrefabSceneryQueue::QueueScenery(const char* prefab, EntityID parent, const fVector3& position, float rotationY,
                                      bool hasRadius, float radius)
{
    if (!m_prefabs)
        return;
    Prefabs::EntityCreateParams request;
    request.prefabName = fStringA(prefab);
    request.transformParent = parent;
    request.position = position;
    // A quaternion about Y takes the sine and cosine of half the angle, in radians; an angle of 0
    // gives the identity (0, 0, 0, 1).
    const float half = rotationY * 0.5f;
    request.orientation = fQuaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
    request.localSpace = 1;
    request.useTransform = 1;
    request.hasTransform = 1;
    if (hasRadius)
    {
        auto* values = new Prefabs::PropertyValues();
        values->SetFloat("Radius", radius);
        request.propertyValues = values;
    }
    m_prefabs->QueueCreateEntity(request);
    // Must follow the queue call, which still needs the request's contents.
    request.Release();
}

void PlaceSkirtScenery(const VoxelSkirtRecord& skirt, const VoxelTerrainHeightSource& heights, const VoxelGrid& grid,
                       EntityID terrain, bool newTerrain, VoxelTerrainSceneryQueue& queue)
{
    const VoxelBox& b = grid.Bounds();
    const float v = grid.VoxelSize();
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = float(b.min[a]) * v - 0.01f;
        // The box's max is exclusive, hence the - 1; the 0.01 keeps points lying on the border
        // inside. Bounds 0 to 256 at voxel size 0.5 give -0.01 to 127.51.
        hi[a] = float(b.max[a] - 1) * v + 0.01f;
    }
    auto inside = [&](float x, float y, float z) {
        return x >= lo[0] && x <= hi[0] && y >= lo[1] && y <= hi[1] && z >= lo[2] && z <= hi[2];
    };
    const auto* names = reinterpret_cast<const uint64_t*>(skirt.names);
    auto name = [&](uint64_t i) { return reinterpret_cast<const char*>(names[i]); };

    const auto* lists = reinterpret_cast<const VoxelSkirtPlacementList*>(skirt.lists);
    for (uint64_t l = 0; l < skirt.listCount; ++l)
    {
        const VoxelSkirtPlacementList& list = lists[l];
        const auto* points = reinterpret_cast<const float*>(list.points);
        for (int pass = 0; pass < 2; ++pass)
        {
            // Pass 0: the outside prefab beyond the grid; pass 1: the inside prefab within it.
            if (pass == 1 && (!newTerrain || list.insideName < 0))
                break;
            // insideName is signed, and a negative one means no prefab; the break above keeps it
            // from being cast to a huge index.
            const char* prefab = name(pass == 0 ? list.outsideName : uint64_t(list.insideName));
            // Skips this pass only, so a missing outside prefab still leaves the inside one its
            // turn.
            if (!queue.HasPrefab(prefab))
                continue;
            for (uint64_t p = 0; p < list.pointCount; ++p)
            {
                const float* q = points + p * 4;
                float h = 0.0f;
                heights.Sample(q[0], q[2], &h, nullptr);
                // Uses the sampled height, before the ray cast changes it, so both passes judge a
                // point alike and it belongs to just one. A point over the grid but above its top
                // counts as outside.
                if (inside(q[0], h, q[2]) != (pass == 1))
                    continue;
                // The skirt's heights end at the grid: on the park's own ground a point stands on
                // the grid's surface, found down its column from the grid's top.
                VoxelCoarseHit hit{};
                // On a miss the sampled height stays. A hit 100 below a top of 127.51 gives 27.51.
                if (pass == 1 && grid.CoarseRayCast(fVector3(q[0], hi[1], q[2]), fVector3(0.0f, -1.0f, 0.0f), hi[1] - lo[1], hit))
                    h = hi[1] - hit.distance;
                queue.QueueScenery(prefab, terrain, fVector3(q[0], h, q[2]), q[3], false, 0.0f);
            }
        }
    }
    const auto* radiusLists = reinterpret_cast<const VoxelSkirtRadiusList*>(skirt.radiusLists);
    for (uint64_t l = 0; l < skirt.radiusListCount; ++l)
    {
        const VoxelSkirtRadiusList& list = radiusLists[l];
        const char* prefab = name(list.name);
        if (!queue.HasPrefab(prefab))
            continue;
        const auto* points = reinterpret_cast<const float*>(list.points);
        for (uint64_t p = 0; p < list.pointCount; ++p)
        {
            // Here the second float is the height, used as stored, and the fourth is the radius
            // instead of a rotation.
            const float* q = points + p * 4;
            queue.QueueScenery(prefab, terrain, fVector3(q[0], q[1], q[2]), 0.0f, true, q[3]);
        }
    }
}
} // namespace Game::Terrain
