// The render park line.
#include "Src/Game/World/RenderParkLog.h"

#include "Src/Game/Paths/PathRenderComponent.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Scenery/PlacementPartData.h"
#include "Src/Game/Terrain/Render/VoxelTerrainOcclusion.h"
#include "Src/Game/Terrain/Render/VoxelTerrainRenderListener.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewRenderTable.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "Src/Game/World/GameWorld.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/core/fRenderParameter.h"
#include "render/core/fRenderParameterValues.h"
#include "render/models/RenderObjectFrame.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/models/frModelResources.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/VelocityComponentManager.h"
#include "render/views/models/SceneGraphModelSubSystem.h"
#include "render/views/system/EnvironmentCaptureComponentManager.h"
#include "render/views/system/MainView.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/SceneGraphViewSystem.h"
#include "render/views/system/SceneLightingSystem.h"
#include "render/views/system/WaterSurfaceComponentManager.h"

#include <cstring>
#include <map>

namespace Game
{
namespace
{
// Builds one status line about the world's render state and keeps the interface colours that line
// prints. WriteParkLine collects counts from the component table, the render backend and the
// world's managers, then passes the same string through the static Append helpers, whose fields
// continue one another, so the call order is part of the text. ApplyParameter shares only the
// atomic colours with it. An absent manager, backend or subsystem shows as zero or none, while
// without a component table nothing is written. Each written line also moves the baseline that the
// "since the last line" sums are measured from.
constexpr uint8_t kRenderSubsetBit = 1u << 2;

// Carries the inputs and results of one walk over the placed parts through ForEachPart's untyped
// context pointer.
struct RenderPieceLists
{
    // Both pointers are borrowed and are used without a test in ListRenderPiece, so the walk may
    // start only when neither is null.
    const PlacementLib::PlacementPartManager* parts;
    const BoundingVolumeComponentManager* volumes;
    fStringA seen, culled;
};

// A placed piece with a bounding volume in the octree joins the list its render-subset bit picks.
void ListRenderPiece(void* context, PlacementLib::PlacementPart& part)
{
    // The context must be the RenderPieceLists that WriteParkLine passes with this function; the
    // cast cannot check it.
    auto& c = *static_cast<RenderPieceLists*>(context);
    const PlacementLib::PlacementPartDataRef data = part.GetCommittedData();
    // Parts without committed data and building groups are left out of both lists.
    if (!data || data->IsA(PlacementLib::BuildingGroupPartData::kTypeId))
        return;
    const EntityID entity = c.parts->PlacementIDToEntityID(part.GetPlacementID());
    // A part without an entity takes the same -1 as a missing row, so the one test below covers
    // both. The cast to unsigned is valid only after that test, and a row can also exist without
    // an item.
    const int32_t row = entity ? c.volumes->RowOfHandle(c.volumes->FindHandle(entity)) : -1;
    if (row < 0 || !c.volumes->RowItem(uint32_t(row)))
        return;
    // A set bit means culled. With the mask 1 << 2 = 4, a culled value of 4 or 6 puts the piece in
    // the culled list, and 3 puts it in the seen list.
    fStringA& list = (c.volumes->RowCulled(uint32_t(row)) & kRenderSubsetBit) ? c.culled : c.seen;
    if (!list.IsEmpty())
        list.AppendCString(",");
    // The comma goes in before every id but the first, so ids 7 and 12 read "7,12".
    list.Append(String::Format("%d", part.GetPlacementID()));
}
} // namespace

// Appends to the line and never clears it. The const method still updates the mutable draw sums,
// so writing a line has an effect on the next one.
void RenderParkLog::WriteParkLine(const GameWorld& world, fStringA& line) const
{
    WorldSceneGraph* sceneGraph = world.GetSceneGraph();
    RenderComponentTable* table = sceneGraph ? sceneGraph->Table() : nullptr;
    // Everything below may use the table freely; the backend, by contrast, can still be null and
    // is tested at each use.
    if (!table)
        return;
    uint32_t volumes = 0, visible = 0;
    if (m_volumes)
    {
        volumes = m_volumes->RowCount();
        // Each row adds 0 or 1. Rows without an item stay in the volume total but are not counted
        // as visible, so the two numbers can differ without any culling.
        for (uint32_t r = 0; r < volumes; ++r)
            visible += m_volumes->RowItem(r) && (m_volumes->RowCulled(r) & kRenderSubsetBit) == 0;
    }
    const SceneGraphBackend* backend = sceneGraph->Backend();
    line.Append(String::Format("render: objects %u (handles %u), render side %u, by kind", table->RowCount(),
                               unsigned(table->HandlesIssued()), backend ? backend->ObjectCount() : 0u));
    uint32_t named = 0;
    // The post-increment yields 0 for the first named kind, which therefore gets no comma. Kinds
    // without a name are skipped here, and a null backend ends the loop at once, leaving "none" to
    // be printed.
    for (uint32_t i = 0; backend && i < backend->KindCount(); ++i)
        if (const char* name = backend->KindName(backend->KindAt(i)))
            line.Append(String::Format("%s %s %lld", named++ ? "," : "", name, (long long)backend->KindRecords(backend->KindAt(i))));
    if (!named)
        line.AppendCString(" none");
    // Rows the table added or removed since the render side's last apply step, by kind: the render
    // side's count lags the table's by them until the next one.
    line.AppendCString("; pending");
    uint32_t pendingKinds = 0;
    if (const ComponentChangeList* pending = table->PendingChanges())
    {
        // An ordered map, so the pending kinds print in ascending kind number whatever order the
        // changes came in.
        std::map<uint32_t, int64_t> lifetimes;
        // Only lifetime changes count. Three additions and one removal of a kind sum to +2; other
        // changes to a component leave its object count alone.
        for (uint64_t i = 0; i < pending->Count(); ++i)
            if (pending->Flags()[i] & ComponentChangeList::kLifetime)
                lifetimes[pending->Kinds()[i]] += (pending->Flags()[i] & ComponentChangeList::kRemoval) ? -1 : 1;
        for (const auto& [kind, delta] : lifetimes)
        {
            // Additions and removals that cancel out leave no difference to report, and if every
            // kind does so the field reads "none".
            if (delta == 0)
                continue;
            const char* name = backend ? backend->KindName(kind) : nullptr;
            // The plus flag in the format prints the sign of a growth too, as in "+2". Unlike the
            // list above, a kind without a name is still shown, as "unnamed".
            line.Append(String::Format("%s %s %+lld", pendingKinds++ ? "," : "", name ? name : "unnamed", (long long)delta));
        }
    }
    if (!pendingKinds)
        line.AppendCString(" none");
    line.Append(String::Format("; bounding volumes %u, visible for subset 2 from ParkCamera %u", volumes, visible));
    // The braces follow the member order of RenderPieceLists: parts, volumes, then the two empty
    // lists.
    RenderPieceLists pieces{world.GetPlacementPartManager(), m_volumes, {}, {}};
    if (pieces.parts && m_volumes)
        pieces.parts->ForEachPart(&ListRenderPiece, &pieces);
    // The C strings belong to the lists in pieces, which must stay alive until the formatting is
    // done.
    line.Append(String::Format("; pieces seen %s, culled %s", pieces.seen.IsEmpty() ? "none" : pieces.seen.CStr(),
                               pieces.culled.IsEmpty() ? "none" : pieces.culled.CStr()));
    // Read between frames, as the other render-side counts are.
    line.Append(String::Format("; render objects bound %u, culled %u; shadow caster volumes %u (planes %u)",
                               backend ? backend->BoundObjects() : 0u, backend ? backend->CulledBoundObjects() : 0u,
                               table->Shadows().LastVolumeCount(), table->Shadows().LastPlaneCount()));
    uint32_t hidden = 0;
    // The backend test comes first in the condition, so a null backend gives a hidden count of 0.
    for (uint32_t r = 0; backend && r < backend->ObjectCount(); ++r)
        hidden += (backend->RowFlags(r) & kRenderFlag_Hidden) != 0;
    // The four colours are loaded one by one, so a line written while ApplyParameter runs can show
    // a new colour beside an old one.
    line.Append(String::Format("; ui colours %08X %08X %08X %08X, hidden %u", m_uiColours[0].load(), m_uiColours[1].load(),
                               m_uiColours[2].load(), m_uiColours[3].load(), hidden));
    AppendTerrainRenderFields(world, line);
    line.Append(String::Format("; models loaded %llu", (unsigned long long)LoadedModel2Count()));
    // Ends with the surface draws, which the path field below refers to and continues with a
    // comma. A field put between them would change what that one reads as a part of.
    AppendModelDrawFields(backend, line);
    // Of those, the path systems' raised surfaces.
    const auto* paths = world.Managers().pathSystem;
    const auto* pathRender = paths ? paths->RenderComponent() : nullptr;
    line.Append(String::Format(", path surface draws %llu",
                               (unsigned long long)(pathRender ? pathRender->SurfaceDraws() : 0)));
    // Starts with a comma as well, so it has to follow the path field directly.
    AppendAtlasDrawFields(backend, line);
    // The draws of every frame since the last line, not only the last frame's. The kinds' sums
    // cover the objects alive now: one that went takes its draws with it, so a smaller sum than
    // the last line's counts from zero.
    const RenderObjectDrawSums sums = RenderObjectFrame::DrawSums();
    // The cast gives null when the render side is of another type, and the terrain sums then count
    // as zero.
    const auto* terrainSide = world.Managers().voxelTerrain
                                  ? dynamic_cast<const Terrain::VoxelTerrainRenderListener*>(world.Managers().voxelTerrain->RenderSide())
                                  : nullptr;
    const Terrain::VoxelTerrainRenderTotals terrainTotals = terrainSide ? terrainSide->RenderTotals() : Terrain::VoxelTerrainRenderTotals{};
    // Filled in member order: terrain, decals, paths.
    KindDrawSums kinds{terrainTotals.terrainDrawsSum, terrainTotals.decalDrawsSum, pathRender ? pathRender->SurfaceDrawsSum() : 0};
    // With 100 at the last line, a sum of 130 now gives 30, while a sum of 40 gives 40. The test
    // also keeps the unsigned subtraction from wrapping.
    auto since = [](uint64_t now, uint64_t before) { return (unsigned long long)(now >= before ? now - before : now); };
    line.Append(String::Format("; since the last line frames %llu, draws of surfaces %llu (terrain and skirt %llu, decals %llu, "
                               "paths %llu), models %llu, extrusions %llu",
                               since(sums.frames, m_lastSums.frames), since(sums.surfaceDraws, m_lastSums.surfaceDraws),
                               since(kinds.terrain, m_lastKinds.terrain), since(kinds.decals, m_lastKinds.decals),
                               since(kinds.paths, m_lastKinds.paths), since(sums.modelDraws, m_lastSums.modelDraws),
                               since(sums.extrusionDraws, m_lastSums.extrusionDraws)));
    // Stored only after the line has been formatted, since the differences need the old values.
    // Storing the very sums that were printed, instead of reading them again, keeps draws made in
    // between for the next line.
    m_lastSums = sums;
    m_lastKinds = kinds;
    AppendViewFields(backend, line);
    // Read on the main thread between frames, after the frame's velocity update.
    line.Append(String::Format("; velocities %llu, listed %u, posts %llu",
                               (unsigned long long)(m_velocities ? m_velocities->Count() : 0),
                               m_velocities ? m_velocities->LastListed() : 0u,
                               (unsigned long long)(m_velocities ? m_velocities->Posts() : 0)));
}

namespace
{
// The world's model slot's counts of its last frame (none without the slot).
ModelFrameCounts LastModelFrame(const SceneGraphBackend* backend)
{
    // The subsystem is looked up by slot and then checked by type; a null backend, an empty slot
    // or another type all end in zeroed counts.
    const auto* models =
        backend ? dynamic_cast<const SceneGraphModelSubSystem*>(backend->GetSubSystem(SceneGraphBackend::kModels)) : nullptr;
    return models ? models->LastFrame() : ModelFrameCounts{};
}
} // namespace

// The render objects' last frame over every owner, and the world's model slot's submissions.
void RenderParkLog::AppendModelDrawFields(const SceneGraphBackend* backend, fStringA& line)
{
    const RenderObjectTotals totals = RenderObjectFrame::LastFrameTotals();
    const ModelFrameCounts drawn = LastModelFrame(backend);
    line.Append(String::Format("; extrusion records %llu, surface ranges %llu, model batches %llu, instances drawn %llu "
                               "(with a texture of their own %llu), surface draws %llu",
                               (unsigned long long)totals.records, (unsigned long long)totals.surfaceRanges,
                               (unsigned long long)drawn.batches, (unsigned long long)drawn.instances,
                               (unsigned long long)drawn.texturedInstances, (unsigned long long)totals.surfaceDraws));
}

// The atlas renderer's instanced draws in the views of the last frame drawn: the world's models',
// then the extrusion pieces'.
void RenderParkLog::AppendAtlasDrawFields(const SceneGraphBackend* backend, fStringA& line)
{
    const RenderObjectTotals totals = RenderObjectFrame::LastFrameTotals();
    const ModelFrameCounts drawn = LastModelFrame(backend);
    line.Append(String::Format(", model renderers %u, model draws %llu (instances %llu), extrusion draws %llu (instances %llu), "
                               "extrusion meshes on the default material %llu",
                               frAtlasModelRenderer::LiveRenderers(), (unsigned long long)drawn.draws,
                               (unsigned long long)drawn.drawnInstances,
                               (unsigned long long)totals.extrusionDraws, (unsigned long long)totals.extrusionInstances,
                               (unsigned long long)totals.defaultMaterialMeshes));
}

// Appends the views, then the lights and shadows, then the captures and water. Each part finds its
// own source in the backend and falls back to zeros when there is none.
void RenderParkLog::AppendViewFields(const SceneGraphBackend* backend, fStringA& line)
{
    const auto* views =
        backend ? dynamic_cast<const SceneGraphViewSystem*>(backend->GetSubSystem(SceneGraphBackend::kViews)) : nullptr;
    // Zero when there is no view system, which is what lets both loops over the views use the
    // pointer without a test.
    const uint64_t count = views ? views->Views().Count() : 0;
    line.Append(String::Format("; views %llu", (unsigned long long)count));
    for (uint64_t i = 0; i < count; ++i)
    {
        const SceneView* view = views->Views()[i];
        // Only a MainView has a target pool to ask; any other view prints 0 targets.
        const auto* main = dynamic_cast<const MainView*>(view);
        // The relaxed loads are enough for separate counters, but they give no common moment for
        // the numbers of one view.
        line.Append(String::Format("%s %ux%u targets %llu updated %llu camera moves %llu", i ? "," : "", view->width,
                                   view->height,
                                   (unsigned long long)(main ? main->TargetPool().GetDeclarations().Size() : 0),
                                   (unsigned long long)view->frameUpdates.load(std::memory_order_relaxed),
                                   (unsigned long long)view->cameraTransforms.load(std::memory_order_relaxed)));
    }
    line.Append(String::Format(", lights bound %llu, view resources loaded %llu of %llu", (unsigned long long)(views ? views->Bindings().Count() : 0),
                               (unsigned long long)(views ? views->ResolvedResourceCount() : 0),
                               (unsigned long long)(views ? views->ResourceCount() : 0)));
    const auto* lighting =
        backend ? dynamic_cast<const SceneLightingSystem*>(backend->GetSubSystem(SceneGraphBackend::kLighting)) : nullptr;
    uint64_t shadows = 0;
    // Runs over the same count as the loop above, so the sum covers exactly the views listed.
    for (uint64_t i = 0; i < count; ++i)
        shadows += views->Views()[i]->shadowBindings.load(std::memory_order_relaxed);
    line.Append(String::Format("; lights directional %u, local %u, lit %u; shadow bindings %llu; local lights shaded %u",
                               lighting ? lighting->PublishedDirectionalLights() : 0u, lighting ? lighting->PublishedLocalLights() : 0u,
                               lighting ? lighting->PublishedLitLocalLights() : 0u, (unsigned long long)shadows,
                               lighting ? lighting->LocalLightsBound() : 0u));
    const EnvironmentCaptureRenderHandler* captures = nullptr;
    const WaterSurfaceRenderHandler* water = nullptr;
    // Looks at every handler by type, as these two are not fetched by a subsystem slot. The first
    // match of each type is kept and later ones are ignored.
    for (uint32_t i = 0; backend && i < backend->KindCount(); ++i)
    {
        SceneGraphComponentHandler* handler = backend->FindHandler(backend->KindAt(i));
        if (!captures)
            captures = dynamic_cast<const EnvironmentCaptureRenderHandler*>(handler);
        if (!water)
            water = dynamic_cast<const WaterSurfaceRenderHandler*>(handler);
    }
    line.Append(String::Format("; capture views %u, probes %u; water surfaces %u", captures ? captures->PublishedViews() : 0u,
                               captures ? captures->PublishedProbes() : 0u, water ? water->PublishedSurfaces() : 0u));
}

// Reads four independent sources in turn: occlusion, terrain render totals, edit previews and the
// render system's published frame counts. An absent one zeroes its own fields and leaves the
// others unaffected.
void RenderParkLog::AppendTerrainRenderFields(const GameWorld& world, fStringA& line)
{
    const auto* occlusion = world.Managers().voxelTerrainOcclusion;
    line.Append(String::Format("; occlusion tiles sent %llu", (unsigned long long)(occlusion ? occlusion->TilesSent() : 0)));
    const auto* terrains = world.Managers().voxelTerrain;
    const auto* listener =
        terrains ? dynamic_cast<const Terrain::VoxelTerrainRenderListener*>(terrains->RenderSide()) : nullptr;
    // Without a listener the totals are value-initialised, so the fields keep their places in the
    // line. Of the surfaces array, index 0 is printed as terrain and index 1 as skirt.
    const Terrain::VoxelTerrainRenderTotals t = listener ? listener->RenderTotals() : Terrain::VoxelTerrainRenderTotals{};
    line.Append(String::Format("; terrain surfaces %llu, skirt surfaces %llu, terrain groups %llu, decal surfaces %llu, "
                               "decal groups %llu, skirt textures %llu, texture arrays %llu, terrain draws %llu",
                               (unsigned long long)t.surfaces[0], (unsigned long long)t.surfaces[1],
                               (unsigned long long)t.groups, (unsigned long long)t.decalSurfaces,
                               (unsigned long long)t.decalGroups, (unsigned long long)t.skirtTextures,
                               (unsigned long long)t.textureArrays, (unsigned long long)t.draws));
    const auto* editors = world.Managers().terrainEditor;
    const Terrain::TerrainEditPreviewRenderTable* previews = editors ? editors->RenderTable() : nullptr;
    line.Append(String::Format("; terrain edit previews drawable %llu, preview triangles %llu, preview draws last frame %llu",
                               (unsigned long long)(previews ? previews->DrawableNodes() : 0),
                               (unsigned long long)(previews ? previews->DrawableTriangles() : 0),
                               (unsigned long long)(previews ? previews->LastFrameDraws() : 0)));
    line.Append(String::Format("; frames drawn %llu, views gathered %llu",
                               (unsigned long long)RenderSystem::PublishedFramesDrawn(),
                               (unsigned long long)RenderSystem::PublishedViewsGathered()));
}

// Walks a parameter tree depth first and keeps the colours whose name is the prefix plus one digit
// from 0 to 3. Everything else is ignored, and a later value for a slot replaces the earlier one.
void RenderParkLog::ApplyParameter(const fRenderParameter& parameter)
{
    if (parameter.GetKind() == kRenderParameterGroup)
    {
        for (auto& child : static_cast<const fRenderParameterGroup&>(parameter).GetChildren())
            ApplyParameter(*child.Value());
        // A group has no colour of its own to keep; its children have already been handled by the
        // recursion.
        return;
    }
    const auto* colour = dynamic_cast<const fRenderParameterColour*>(&parameter);
    const char* name = parameter.GetName().GetText();
    // An array, not a pointer, so that sizeof gives the text length plus the terminating zero: 23
    // here, of which 22 are compared.
    static const char kPrefix[] = "View.Bindings.UIColour";
    if (!colour || !name || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return;
    // The character at index 22. A name that ends with the prefix gives the terminating zero here,
    // which fails the digit test before index 23 is read.
    const char slot = name[sizeof kPrefix - 1];
    // "View.Bindings.UIColour2" goes to slot 2; "View.Bindings.UIColour12" is dropped because
    // another character follows the digit. Each colour stands alone, so a relaxed store suffices.
    if (slot >= '0' && slot <= '3' && name[sizeof kPrefix] == 0)
        m_uiColours[slot - '0'].store(colour->GetValue(), std::memory_order_relaxed);
}
} // namespace Game
