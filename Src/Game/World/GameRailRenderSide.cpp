// The rails' mesh sets and height grids.
#include "Src/Game/World/GameRailRenderSide.h"

#include "render/views/GridMessage.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/RailHeightGrid.h"
#include "Src/Game/Track/RailMesh.h"
#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Track/TrackLocation.h"
#include "Src/Game/Track/TrackMesh.h"

#include <new>
#include <vector>

namespace
{
// A height grid's arrays, kept by the render side and by every message that points at them.
class RailGridArrays final : public fRefCounted
{
public:
    Game::TrackLib::RailHeightGrid grid;
};

// A frame of the rail's curve placed where its track stands, as the extrusion manager's 3x4 rows
// (its manager draws every track's pieces at the identity).
ExtrusionTransform RailExtrusionTransform(const fTransform& shown, const fTransform& f)
{
    fTransform placed = f;
    placed.R = shown.TransformDirection(f.R);
    placed.U = shown.TransformDirection(f.U);
    placed.F = shown.TransformDirection(f.F);
    placed.P = fVector3(fLane::WithW(shown.TransformPoint(f.P), 1.0f));
    return ExtrusionTransform::FromTransform(placed);
}

// The rail's far end reached back along the track: its own length and this much further.
constexpr float kRailGridReach = 20.0f;
} // namespace

GameRailRenderSide::GameRailRenderSide(GridMessageChannel* grids, ShownTransform shown, Game::TrackLib::RailGroundProbe* ground)
    : m_grids(grids),
      m_shown(std::move(shown)), m_ground(ground)
{
}

GameRailRenderSide::~GameRailRenderSide()
{
    if (m_grids)
        for (const auto& [rail, drawing] : m_drawings)
            m_grids->SendGridMessage(drawing);
}

// The rail's piece on its track's manager: one transform block of its frames and one block per
// drawn part, under the part's mesh entry (strips stretched between frames, pieces placed once).
void GameRailRenderSide::BuildMeshSet(EntityID rail, const Game::TrackLib::RailCurve& curve,
                                      const Game::TrackLib::TrackMesh* mesh, const fVector4& startColour,
                                      const fVector4& endColour, const fStringA& meshGroup, bool capNear, bool capFar,
                                      ExtrusionClientPiece& out)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_caps[rail] = (capNear ? 1u : 0u) + (capFar ? 1u : 0u);
    }
    if (!mesh || !mesh->Extrusion())
        return;
    ExtrusionManager& manager = *mesh->Extrusion();
    Game::TrackLib::RailMeshColours colours;
    colours.ramp[1] = 1.0f;
    colours.colour[0] = startColour;
    colours.colour[1] = endColour;
    Game::TrackLib::RailMeshSet set;
    Game::TrackLib::RailMesh::Build(set, curve, *mesh, colours, meshGroup, capNear, capFar);
    const fTransform shown = Shown(rail);
    std::vector<ExtrusionTransform> transforms;
    transforms.reserve(set.frames.size());
    for (const fTransform& frame : set.frames)
        transforms.push_back(RailExtrusionTransform(shown, frame));
    const ExtrusionRef<ExtrusionTransformBlock> block = manager.CreateTransformBlock(transforms.data(), transforms.size());
    out.piece = manager.CreateMeshInstances();
    out.transforms.push_back(block);
    const std::vector<Game::TrackLib::TrackMeshPart>& parts = mesh->Parts();
    for (const Game::TrackLib::RailPartInstances& part : set.parts)
    {
        if (part.part >= parts.size() || part.records.empty())
            continue;
        std::vector<ExtrusionSample> samples;
        samples.reserve(part.records.size());
        for (const Game::TrackLib::RailInstanceRecord& r : part.records)
            samples.push_back(ExtrusionSample{r.frame, r.u, r.v, r.s, r.colour});
        const uint64_t count = samples.size();
        // Strips are stretched between frames, repeated parts placed once per frame: the part's
        // model in the mode this rail draws it.
        const uint8_t mode = part.strip ? 0 : 1;
        const ExtrusionMeshEntry* known = parts[part.part].mesh.Get();
        const ExtrusionRef<ExtrusionMeshEntry> entry =
            known ? manager.AcquireMeshEntry(known->MeshResource(), mode) : ExtrusionRef<ExtrusionMeshEntry>();
        out.Add(entry.Get(), manager.CreateFilledBlock(block.Get(), samples.data(), &count, 1), mode, int32_t(part.part));
    }
}

fTransform GameRailRenderSide::Shown(EntityID rail) const
{
    fTransformQ placed;
    placed.orientation = fQuaternion::Identity();
    placed.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    if (m_shown)
        placed = m_shown(rail);
    fTransform shown;
    fTransform::FromTransformQ(placed, shown);
    return shown;
}

void GameRailRenderSide::RemoveHeightGrid(EntityID rail)
{
    int32_t drawing = -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_drawings.find(rail);
        if (it == m_drawings.end())
            return;
        drawing = it->second;
        m_drawings.erase(it);
    }
    if (m_grids)
        m_grids->SendGridMessage(drawing);
}

void GameRailRenderSide::BuildHeightGrid(EntityID rail, const Game::TrackLib::RailRecord& record, Game::TrackLib::RailGridKind kind)
{
    using namespace Game::TrackLib;
    if (!m_grids || !record.curve || kind == RailGridKind::None)
        return;
    RemoveHeightGrid(rail);
    const fTransform shown = Shown(rail);
    fRefHandle<RailGridArrays> arrays(new RailGridArrays);
    if (kind == RailGridKind::OwnCurve)
        arrays->grid.BuildAlongCurve(shown, *record.curve, m_ground);
    else
    {
        TrackLocationObject start;
        PlaceAtRailEnd(const_cast<RailRecord&>(record), start.Location(), 1, false);
        arrays->grid.BuildAlongTrack(shown, start.Location(), record.curve->GetLength(), kRailGridReach, m_ground);
    }
    if (arrays->grid.points.empty())
        return;
    // The points are placed already: the grid itself stands at the identity.
    fTransformQ identity;
    identity.orientation = fQuaternion::Identity();
    identity.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    const int32_t drawing = m_grids->AddGrid(identity, RailHeightGrid::kSpacing, arrays->grid.points[0].f, arrays->grid.spans[0].f,
                                             arrays->grid.points.size(), arrays.Get());
    std::lock_guard<std::mutex> hold(m_lock);
    m_drawings[rail] = drawing;
}

uint32_t GameRailRenderSide::CapCount(EntityID rail) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_caps.find(rail);
    return it == m_caps.end() ? 0u : it->second;
}

bool GameRailRenderSide::HasHeightGrid(EntityID rail) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_drawings.count(rail) != 0;
}

uint64_t GameRailRenderSide::HeightGridCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_drawings.size();
}
