// The render park line.
#include "Src/Game/World/RenderParkLog.h"

#include "Src/Game/Terrain/Render/ModelSetResource.h"
#include "Src/Game/Terrain/Render/VoxelTerrainOcclusion.h"
#include "Src/Game/World/GameWorld.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"

namespace Game
{
void RenderParkLog::WriteParkLine(const GameWorld& world, fStringA& line) const
{
    WorldSceneGraph* sceneGraph = world.GetSceneGraph();
    RenderComponentTable* table = sceneGraph ? sceneGraph->Table() : nullptr;
    if (!table)
        return;
    uint32_t volumes = 0, visible = 0;
    if (m_volumes)
    {
        volumes = m_volumes->RowCount();
        for (uint32_t r = 0; r < volumes; ++r)
            visible += m_volumes->RowItem(r) && (m_volumes->RowCulled(r) & 0x04) == 0;
    }
    const SceneGraphBackend* backend = sceneGraph->Backend();
    line.Append(String::Format("render: objects %u (handles %u), render side %u, bounding volumes %u, visible for subset 2 %u",
                               table->RowCount(), unsigned(table->HandlesIssued()), backend ? backend->ObjectCount() : 0u,
                               volumes, visible));
    AppendTerrainRenderFields(world, line);
}

void RenderParkLog::AppendTerrainRenderFields(const GameWorld& world, fStringA& line)
{
    const auto* occlusion = world.Managers().voxelTerrainOcclusion;
    line.Append(String::Format(", occlusion tiles sent %llu, model set models %llu",
                               (unsigned long long)(occlusion ? occlusion->TilesSent() : 0),
                               (unsigned long long)Terrain::ModelSets::LoadedModelCount()));
}
} // namespace Game
