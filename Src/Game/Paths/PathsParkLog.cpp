// The paths' park log line.
#include "Src/Game/Paths/PathsParkLog.h"

#include "Src/Game/Paths/PathGameServices.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathRenderComponent.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "kestro/src/core/strings/fStringA.h"

#include <vector>

namespace Game::PathsLib
{
void PathsParkLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    if (!m_systems || !m_joins)
        return;
    const PathSystem* system = m_systems->GetPathSystem(m_systems->GetPrimaryPathSystemEntityID());
    uint32_t shapes = 0;
    const std::vector<EntityID> owners = m_joins->JoinShapeEntities();
    for (EntityID e : owners)
        if (const fArray<ShapeRecord>* records = m_joins->JoinShapes(e))
            shapes += uint32_t(records->Count());
    line.Append(String::Format("paths: systems %u, primary %s, revision %u, parts %u; join shapes %u on %u entities",
                               unsigned(m_systems->PathSystemCount()), system ? "set" : "none",
                               system ? system->Revision() : 0u, system ? unsigned(system->CommittedCount()) : 0u, shapes,
                               unsigned(owners.size())));
    if (!system)
        return;
    unsigned kinds[3] = {}, valid = 0, total = 0, elevated = 0;
    for (const PathPartRef& part : system->CommittedParts())
    {
        const int32_t kind = part->PartType();
        if (kind >= 0 && kind < 3)
            ++kinds[kind];
        valid += part->IsValid(system->Builder()) ? 1u : 0u;
        elevated += part->IsGrounded() ? 0u : 1u;
        ++total;
    }
    line.Append(String::Format("; segments %u, plazas %u, join parts %u, valid %u of %u", kinds[0], kinds[1], kinds[2],
                               valid, total));
    // What the commits set off: 'pgum' payloads, grounded parts painted on the terrain's decal set,
    // supports under elevated parts and their surfaces as the render thread's path component built
    // them; the extruded edges of the render groups as the path system built them, the mesh entries
    // their pieces draw with and what its extrusion manager holds of them (instance blocks, placed
    // pieces).
    PathGameServices* services = m_systems->GameServices();
    if (!services)
        return;
    const PathGameServices::Record& r = services->Recorded();
    const PathRenderGeometry& geometry = system->RenderGeometry();
    const ExtrusionManager& extrusions = geometry.Extrusions();
    line.Append(String::Format(
        "; payloads %llu, grounded parts painted %u, elevated parts %u, supports %llu, surfaces %llu; render groups %llu, "
        "holders %llu, edge samples %llu, posts and end pieces %llu; extrusion entries %llu, blocks %llu, pieces %llu; "
        "surface meshes %llu, surface batches %llu",
        (unsigned long long)r.payloads, unsigned(system->Geometry().Decals().size()), elevated,
        (unsigned long long)r.supports,
        (unsigned long long)(m_systems->RenderComponent() ? m_systems->RenderComponent()->SurfaceObjectCount() : 0),
        (unsigned long long)geometry.GroupCount(), (unsigned long long)geometry.PieceCount(),
        (unsigned long long)geometry.SampleCount(0), (unsigned long long)geometry.SampleCount(1),
        (unsigned long long)geometry.DrawnMeshEntryCount(), (unsigned long long)extrusions.InstanceBlocks().CountHeld(),
        (unsigned long long)extrusions.Instances().CountHeld(),
        (unsigned long long)(m_systems->RenderComponent() ? m_systems->RenderComponent()->SurfaceMeshCount() : 0),
        (unsigned long long)(m_systems->RenderComponent() ? m_systems->RenderComponent()->SurfaceBatchCount() : 0)));
}
} // namespace Game::PathsLib
