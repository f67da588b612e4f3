// The geometry task after a one-segment commit in a park of 5,000 segments (50 rows of 100, each
// row cut into groups of at most 50 m): only the groups the change touches are regrouped, their
// end caps rebuilt and the new part painted as a terrain decal, then the same again for the undo;
// against regrouping the whole network and rebuilding every group's end caps and every grounded
// part's decal after the commit and again after the undo. Both sides use the same grouping,
// end-cap and decal code; the group counts and the partition are cross-checked outside the timing.
#include "Src/Game/Paths/PathRenderGroups.h"
#include "Src/Game/Paths/PathSurfaceMeshes.h"
#include "Src/Game/Paths/PathSystem.h"
#include "common/PairedRatio.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "tests/Src/Game/Paths/PathTestPart.h"
#include "tests/Src/Game/Paths/PathWorldFake.h"

#include <set>
#include <unordered_set>

using namespace Game::PathsLib;

namespace
{
constexpr int kGeometryRows = 50;
constexpr int kGeometryPerRow = 100;

PathPartRef GeometrySegment(float x, float z)
{
    PathsTest::TestPartDesc d = PathsTest::RectanglePart(x, z, 1.0f, 0.5f);
    d.kind = PathPartType_SplineSegment;
    return PathsTest::TestPathPart::Make(d);
}

// The per-group rebuild both sides do: end caps at each group's two ends, and the decal outline
// of every grounded part of the group (as the terrain's decal service receives it).
uint64_t RebuildGroups(const PathSystem& system, const PathRenderGroupArray& groups, const PathChangeList* list)
{
    uint64_t work = 0;
    for (const PathRenderGroupRef& g : groups)
    {
        for (const PathPartRef& p : {g->parts.front(), g->parts.back()})
        {
            PathEndCapMesh mesh;
            PathEdit::BuildEndCapMesh(p, system, mesh, list);
            p->SetEndCapMesh(mesh);
            work += mesh.indices.Count() + 1;
        }
        for (const PathPartRef& p : g->parts)
        {
            std::vector<PathDecalOutlineEntry> outline;
            for (const PathEdgeElement& e : *p->GetElements())
                outline.push_back({{e.controlPoints[0].X(), e.controlPoints[0].Z()},
                                   {e.controlPoints[1].X(), e.controlPoints[1].Z()},
                                   {e.controlPoints[2].X(), e.controlPoints[2].Z()}});
            work += p->IsGrounded() ? outline.size() + 1 : 0;
        }
    }
    return work;
}

uint64_t CountGroups(const PathRenderGroups& groups)
{
    std::set<const PathRenderGroup*> distinct;
    for (const auto& [part, g] : groups.PartGroups())
        distinct.insert(g.Get());
    return distinct.size();
}
} // namespace

KESTRO_BENCH_GROUP(PathGeometry)
{
    SymbolTable::CreateGlobal();
    {
        PathsTest::PathWorldFake world;
        PathSystem system(1, &world);
        std::vector<PathPartRef> parts;
        PathChangeListRef park = system.CreateChangeList();
        for (int r = 0; r < kGeometryRows; ++r)
            for (int i = 0; i < kGeometryPerRow; ++i)
            {
                parts.push_back(GeometrySegment(2.0f * float(i) + 1.0f, 4.0f * float(r)));
                park->AddPathPart(parts.back(), true);
            }
        park->Do(Kestro::Undo::CompletionView());
        system.UpdateChangedPartGeometry();

        // One segment appended to row 20, linked through its list.
        const PathPartRef appended = GeometrySegment(2.0f * kGeometryPerRow + 1.0f, 80.0f);
        PathChangeListRef edit = system.CreateChangeList();
        edit->AddPathPart(appended, true);

        // Our side keeps its own committed grouping, as the path system does.
        PathRenderGroups ours(system);
        {
            PathRenderGroupArray build, remove;
            ours.ComputeRenderGroups(parts, {}, build, remove, nullptr);
            ours.Commit(build, remove);
        }
        const uint64_t before = CountGroups(ours);
        uint64_t oursAfterCommit = 0, peerAfterCommit = 0, peerAfterUndo = 0, oursWork = 0, peerWork = 0;
        std::vector<PathPartRef> all = parts;
        if (Bench::Pair("Geometry task after a one-segment commit and undo in a park of 5000 vs rebuilding every group",
                        100.0,
                        [&] {
                            return Bench::Time([&] {
                                PathRenderGroupArray build, remove;
                                ours.ComputeRenderGroups({appended}, {}, build, remove, edit.Get());
                                ours.Commit(build, remove);
                                oursWork += RebuildGroups(system, build, edit.Get());
                                oursAfterCommit = before - remove.size() + build.size();
                                // The undo reads the committed network, where the part is gone.
                                PathRenderGroupArray undoBuild, undoRemove;
                                ours.ComputeRenderGroups({}, {appended}, undoBuild, undoRemove, nullptr);
                                ours.Commit(undoBuild, undoRemove);
                                oursWork += RebuildGroups(system, undoBuild, nullptr);
                            });
                        },
                        [&] {
                            return Bench::Time([&] {
                                all.push_back(appended);
                                PathRenderGroups fresh(system);
                                PathRenderGroupArray build, remove;
                                fresh.ComputeRenderGroups(all, {}, build, remove, edit.Get());
                                peerWork += RebuildGroups(system, build, edit.Get());
                                peerAfterCommit = build.size();
                                all.pop_back();
                                PathRenderGroups again(system);
                                PathRenderGroupArray rebuilt, none;
                                again.ComputeRenderGroups(all, {}, rebuilt, none, nullptr);
                                peerWork += RebuildGroups(system, rebuilt, nullptr);
                                peerAfterUndo = rebuilt.size();
                            });
                        }))
        {
            Bench::Check(oursAfterCommit == peerAfterCommit, "both sides group the network with the new part alike");
            Bench::Check(CountGroups(ours) == peerAfterUndo && before == peerAfterUndo,
                         "both sides come back to the same groups after the undo");
            Bench::Check(ours.PartGroups().size() == parts.size(), "every part is in one group again");
            Bench::Check(oursWork > 0 && peerWork > oursWork, "both sides rebuilt groups");
        }
    }
    SymbolTable::ReleaseGlobal();
}
