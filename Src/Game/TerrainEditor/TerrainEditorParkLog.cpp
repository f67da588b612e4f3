// The terrain editor's park log line.
#include "Src/Game/TerrainEditor/TerrainEditorParkLog.h"

#include "Src/Game/Paths/PathPartBuilder.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewRenderTable.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"
#include "kestro/src/core/strings/fStringA.h"

#include <algorithm>
#include <cmath>

namespace Game::Terrain
{
// Appends a summary of editors and drawn previews to the line, then measures how well path ends
// marked as grounded sit on the terrain. The second half needs both the path and terrain managers
// and a primary path system; without them the line ends after the preview counts. With no editor
// manager nothing is appended.
void TerrainEditorParkLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    if (!m_editors)
        return;
    const TerrainEditPreviewRenderTable* previews = m_editors->RenderTable();
    line.Append(String::Format("terrain editor: editors %llu, previews drawn %llu, preview triangles %llu",
                               static_cast<unsigned long long>(m_editors->EditorCount()),
                               static_cast<unsigned long long>(previews ? previews->DrawableNodes() : 0),
                               static_cast<unsigned long long>(previews ? previews->DrawableTriangles() : 0)));
    const PathsLib::PathSystem* system =
        m_paths && m_terrains ? m_paths->GetPathSystem(m_paths->GetPrimaryPathSystemEntityID()) : nullptr;
    if (!system)
        return;
    unsigned ends = 0, found = 0;
    float worst = 0.0f;
    fStringA heights;
    const EntityID terrain = system->Builder().TerrainEntity();
    // Only the first component carries the search range; the others stay zero.
    const fVector4 range(PathsLib::kPathGroundSearchHalfRange, 0.0f, 0.0f, 0.0f);
    for (const PathsLib::PathPartRef& part : system->CommittedParts())
        for (uint64_t e = 0; e < part->NumEnds(); ++e)
        {
            // Ends not marked as grounded enter neither the counts nor the height list.
            if (!part->EndOnGround(e))
                continue;
            const fVector3& p = *part->EndPos(e);
            ++ends;
            fVector4 ground;
            const bool hit = TerrainGroundQueries::FindGroundInVerticalLocality(
                *m_terrains, terrain, fVector4(p.X(), p.Y(), p.Z(), 0.0f), range, ground);
            found += hit ? 1u : 0u;
            // The ground height comes back in X and is used only on a hit, so a miss shows as the
            // gap between the two counts. Ends at 2.0 and 5.0 with ground at 1.75 under the first
            // alone give 2 ends, 1 found, worst 0.25 and "2.000/1.750 5.000/none".
            if (hit)
                worst = std::max(worst, std::fabs(p.Y() - ground.X()));
            heights.Append(hit ? String::Format("%s%.3f/%.3f", heights.IsEmpty() ? "" : " ", double(p.Y()), double(ground.X()))
                               : String::Format("%s%.3f/none", heights.IsEmpty() ? "" : " ", double(p.Y())));
        }
    // With no grounded ends the list's text may be null, and %s needs a real string.
    line.Append(String::Format("; grounded path ends %u, ground found under %u, farthest off the ground %.4f; heights %s",
                               ends, found, double(worst), heights.CStr() ? heights.CStr() : ""));
}
} // namespace Game::Terrain
