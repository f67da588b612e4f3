// The --svg mode of qlm_terrain_dump: builds a small terrain with its LOD octree, border strips,
// skirt and decal set, flies a focus point over it frame by frame as the terrain object would,
// and draws the LOD leaves, skirt mesh tiles and decal pieces seen from above as an SVG.
#include "tools/terrain_dump/LodSvg.h"

#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridBorderStrips.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "Src/Game/Terrain/VoxelTerrainDecalMeshRecorder.h"
#include "Src/Game/Terrain/VoxelTerrainDecalSet.h"
#include "Src/Game/Terrain/VoxelTerrainMeshRequests.h"
#include "Src/Game/Terrain/VoxelTerrainSkirt.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Game::Terrain;

namespace
{
// The two terms reach at most 6 and 3, so the height stays between -9 and 9; the voxel fill in
// WriteLodSvg relies on that range.
float Hills(float x, float z)
{
    return 6.0f * std::sin(x / 23.0f) * std::cos(z / 29.0f) + 3.0f * std::sin((x + z) / 17.0f);
}

// Counts what the terrain asks of its mesh managers; nothing is built.
struct CountingMeshes final : VoxelTerrainMeshRequests, VoxelTerrainSkirtRequests
{
    // One counter serves surface, transition and skirt ids, so no two meshes of any kind share an
    // id, and 0 is never handed out.
    int64_t next = 1;
    // Releases do not lower these, so they are totals over the whole flight and not the meshes
    // alive at its end.
    uint64_t surfaces = 0, transitions = 0, skirtTiles = 0, borders = 0;
    int64_t NewMeshId() override { return next++; }
    void RequestSurface(int64_t, const VoxelBox&, int32_t) override { ++surfaces; }
    void ReleaseMesh(int64_t) override {}
    int64_t NewTransitionMeshId() override { return next++; }
    void RequestTransition(int64_t, const VoxelBox&, int32_t, uint8_t) override { ++transitions; }
    void ReleaseTransitionMesh(int64_t) override {}
    int64_t NewSkirtMeshId() override { return next++; }
    void RequestSkirtTile(int64_t, const VoxelBox&, int32_t) override { ++skirtTiles; }
    void RequestSkirtBorder(int64_t, const VoxelGridBorderStrips*, uint32_t) override { ++borders; }
    void ReleaseSkirtMesh(int64_t) override {}
};

// Feeds the leaves whose meshes change to the decal set and the border strips, as the terrain's
// LOD listener does.
struct DecalFeed final : VoxelLODListener
{
    // Must be set before the feed is added to a tree, since OnLODMeshChanged uses it without a
    // null check.
    VoxelTerrainDecalSet* decals = nullptr;
    void OnLODMeshChanged(const VoxelBox& box, bool surface, bool transition) override
    {
        decals->MarkRegionChanged(box, surface, transition);
    }
};

struct HillSource final : TerrainHeightSource
{
    void Sample(float x, float z, float& h, int32_t& attribute) override
    {
        // The added term lifts the skirt's ground slowly away from the origin: nothing at (0, 0),
        // 0.256 at (128, 0) and about 4.1 at (1024, 1024).
        h = Hills(x, z) + 0.002f * (std::fabs(x) + std::fabs(z));
        attribute = 0;
    }
};

struct LeafDrawer final : VoxelLODLeafVisitor
{
    // These four have no defaults and must be set before the first visit. A world x lands at ox +
    // x * k, and a world z at oz + z * k on the drawing's vertical axis.
    FILE* f;
    float ox, oz, k;
    uint64_t leaves = 0;
    void VisitLeaf(const VoxelBox& b, uint8_t mask, int32_t scale, bool hasSurface) override
    {
        // Leaves without surface are neither drawn nor counted, so the count can serve as a check
        // that the terrain showed up at all.
        if (!hasSurface)
            return;
        ++leaves;
        static const char* const kColours[] = {"#1b9e77", "#66a61e", "#e6ab02", "#d95f02", "#7570b3", "#e7298a", "#a6761d"};
        // The scale doubles per level, so its base-2 logarithm picks the colour: scale 1 gives
        // level 0, scale 8 gives level 3. Level 7 would start the seven colours again.
        const int level = int(std::log2(float(scale)));
        std::fprintf(f, "<rect x='%.2f' y='%.2f' width='%.2f' height='%.2f' fill='%s' fill-opacity='0.25' stroke='%s' "
                        "stroke-width='%s'/>\n",
                     ox + float(b.min[0]) * k, oz + float(b.min[2]) * k, float(b.max[0] - b.min[0]) * k,
                     float(b.max[2] - b.min[2]) * k, kColours[level % 7], kColours[level % 7], mask ? "1.2" : "0.4");
    }
};

void DrawSkirtTiles(FILE* f, const SkirtLODNode* n, float ox, float oz, float k, uint64_t& count)
{
    // A child slot may be empty; recursion ends there without counting a tile.
    if (!n)
        return;
    if (n->IsInternal())
    {
        // IsInternal decides which of the two casts is valid, so it has to be asked before either.
        // The count is passed by reference and sums over the whole recursion; the caller starts it
        // at 0.
        for (const SkirtLODNode* c : static_cast<const SkirtLODInternal*>(n)->children)
            DrawSkirtTiles(f, c, ox, oz, k, count);
        return;
    }
    const SkirtMeshTile* t = static_cast<const SkirtMeshTile*>(n);
    ++count;
    std::fprintf(f, "<rect x='%.2f' y='%.2f' width='%.2f' height='%.2f' fill='none' stroke='#555' stroke-width='0.5'/>\n",
                 ox + float(t->box.min[0]) * k, oz + float(t->box.min[2]) * k, float(t->box.max[0] - t->box.min[0]) * k,
                 float(t->box.max[2] - t->box.min[2]) * k);
}
} // namespace

int WriteLodSvg(const char* path, uint32_t frames)
{
    // Filled in before Create gets its address, and declared ahead of the grid so that it is also
    // destroyed after it.
    VoxelCellCornerTable corners;
    VoxelCellCornerTable::Build(corners);
    // Declared first so that it goes last: the tree, strips, skirt and decals read it.
    std::unique_ptr<VoxelGrid> owner(VoxelGrid::Create(VoxelGridDesc{2, 1, 2, 128, 1.0f}, &corners));
    VoxelGrid* grid = owner.get();
    if (!grid)
    {
        std::fputs("qlm_terrain_dump: out of memory\n", stderr);
        return 1;
    }
    const VoxelBox& b = grid->Bounds();
    // Everything below y = -12 is solid and can be filled in one call: at y = -13 the hills are at
    // least 4 voxels above, and the loop below would clamp that to the same -127.
    grid->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], -12, b.max[2]), 0, -1, -127);
    {
        // The view covers only the slab where samples vary, since the hills stay within 9 of y =
        // 0. The enclosing block ends the view before the tree, strips and decals are built over
        // the grid.
        VoxelEditView edit(*grid, VoxelBox::Make(b.min[0], -12, b.min[2], b.max[0], 14, b.max[2]), kVoxelWriteAttributes);
        for (int32_t z = b.min[2]; z < b.max[2]; ++z)
            for (int32_t y = -12; y < 14; ++y)
                for (int32_t x = b.min[0]; x < b.max[0]; ++x)
                {
                    // A sample holds 63.5 steps per voxel of height above the hill, negative in
                    // the ground: half a voxel above gives 32, and from 2 voxels on the value is
                    // held at 127. The clamp must come before the cast to VoxelSample.
                    float s = std::nearbyint((float(y) - Hills(float(x), float(z))) * 63.5f);
                    s = s > 127.0f ? 127.0f : (s < -127.0f ? -127.0f : s);
                    const int32_t p[3] = {x, y, z};
                    if (edit.ReadValue(p) != VoxelSample(s))
                        edit.WriteSample(p, VoxelSample(s));
                }
    }

    CountingMeshes meshes;
    // The tree and the skirt are given the same table, so both choose their levels by the same
    // distances.
    VoxelLODDistanceTable table(16.0f * 1.4142135f, 32.0f * 1.4142135f, 16.0f, 10);
    VoxelLODTree tree(grid, &meshes, &table);
    VoxelTerrainDecalMeshRecorder decalMeshes;
    VoxelTerrainDecalSet decals(grid, &tree, &decalMeshes);
    DecalFeed feed;
    feed.decals = &decals;
    // Added before the whole region is marked changed and before the first Update, so that the
    // decal set hears of changes from the start.
    tree.AddListener(&feed);
    VoxelGridBorderStrips strips(grid, &tree);
    const SkirtDesc desc{1, 1, 2048, -1024, 1024, 1.0f};
    std::unique_ptr<VoxelTerrainSkirt> skirtOwner;
    HillSource heights;
    // If the description does not fit the grid, the skirt stays null: the flight runs without it,
    // the left drawing is left out and the final check asks for no tiles.
    if (VoxelTerrainSkirt::DescriptionFits(desc, b))
    {
        skirtOwner = std::make_unique<VoxelTerrainSkirt>(desc, &meshes, &table);
        VoxelTerrainSkirt* skirt = skirtOwner.get();
        skirt->AttachVoxelRegion(&strips);
        skirt->AddBorderTiles(&strips);
        skirt->FillEmptyQuadrants();
        skirt->SampleHeights(heights);
    }
    VoxelTerrainSkirt* skirt = skirtOwner.get();
    tree.MarkRegionChanged(tree.Bounds());

    // A park boundary of four thin quads and a curved path patch.
    int64_t id = 0;
    const DecalTypeKey edge(SymbolHandle("park_edge"), nullptr, nullptr, nullptr);
    const DecalTypeKey walkway(SymbolHandle("path"), nullptr, nullptr, nullptr);
    const float e = 100.0f;
    // Each row is min x, min z, max x, max z. The first is a strip from x -100 to 100 and z -100
    // to -99; together the four frame a square of 200 by 200, overlapping at its corners.
    const float quads[4][4] = {{-e, -e, e, -e + 1}, {e - 1, -e, e, e}, {-e, e - 1, e, e}, {-e, -e, -e + 1, e}};
    for (const auto& q : quads)
    {
        const DecalPoint2 c[4] = {{q[0], q[1]}, {q[2], q[1]}, {q[2], q[3]}, {q[0], q[3]}};
        DecalCubicSegment s[4];
        // All three points of a segment lie on the line between two neighbouring corners, which
        // keeps the edge straight. The % 4 closes the outline from corner 3 back to corner 0.
        for (int i = 0; i < 4; ++i)
            s[i] = {c[i], c[i], c[(i + 1) % 4]};
        decals.AddDecal(id, edge, s, 4, -20.0f, 20.0f);
    }
    const DecalCubicSegment blob[2] = {{{-40, 10}, {-10, 60}, {30, 60}}, {{50, 10}, {30, -40}, {-20, -30}}};
    decals.AddDecal(id, walkway, blob, 2, -20.0f, 20.0f);

    std::vector<fVector4> flight;
    for (uint32_t i = 0; i < frames; ++i)
    {
        // Runs from 0 to 1 with both ends included. A single frame divides by 1 instead of 0 and
        // stays at the start.
        const float t = float(i) / float(frames > 1 ? frames - 1 : 1);
        // Squaring t bends the path: it goes from (-110, -90) through (-10, -52.5) at half time to
        // (90, 60) in x and z, at a constant height of 5.
        const fVector4 focus(-110.0f + 200.0f * t, 5.0f, -90.0f + 150.0f * t * t);
        flight.push_back(focus);
        // The order follows who depends on whom: the strips are built on the tree, the skirt on
        // the strips, and the decal set gets the tree's changes through the feed, so it is updated
        // last.
        tree.Update(&focus, 1, 32);
        for (uint32_t side = 0; side < 4; ++side)
            strips.UpdateSide(side);
        if (skirt)
            skirt->UpdateLOD(&focus, 1);
        decals.Update();
    }

    FILE* f = std::fopen(path, "w");
    if (!f)
    {
        std::fprintf(stderr, "qlm_terrain_dump: cannot write %s\n", path);
        return 1;
    }
    // Left: the skirt's area with its mesh tiles; right: the grid with LOD leaves and decal pieces.
    const float kSkirt = 512.0f / 2048.0f;
    // A grid 256 voxels wide gets 3 units per voxel. The offsets below put its min corner at (560,
    // 20): with a min x of -128, gx is 944 and 944 - 384 = 560.
    const float kGrid = 768.0f / float(b.max[0] - b.min[0]);
    const float gx = 560.0f - float(b.min[0]) * kGrid;
    const float gz = 20.0f - float(b.min[2]) * kGrid;
    std::fprintf(f, "<svg xmlns='http://www.w3.org/2000/svg' width='1350' height='830' font-family='sans-serif' font-size='12'>\n");
    std::fprintf(f, "<rect width='100%%' height='100%%' fill='white'/>\n");
    uint64_t tiles = 0;
    if (skirt)
    {
        // Puts world 0 at 276, so the skirt's -1024 to 1024 spans 20 to 532 and ends left of the
        // grid's drawing at 560.
        const float sx = 20.0f + 1024.0f * kSkirt;
        const float sz = 20.0f + 1024.0f * kSkirt;
        DrawSkirtTiles(f, skirt->LODRoot(0), sx, sz, kSkirt, tiles);
        std::fprintf(f, "<rect x='%.2f' y='%.2f' width='%.2f' height='%.2f' fill='#9cf' fill-opacity='0.4' stroke='#036'/>\n",
                     sx + float(b.min[0]) * kSkirt, sz + float(b.min[2]) * kSkirt, float(b.max[0] - b.min[0]) * kSkirt,
                     float(b.max[2] - b.min[2]) * kSkirt);
        std::fprintf(f, "<text x='20' y='560'>skirt mesh tiles (%llu); the grid in blue</text>\n", (unsigned long long)tiles);
    }
    LeafDrawer leaves;
    leaves.f = f;
    leaves.ox = gx;
    leaves.oz = gz;
    leaves.k = kGrid;
    tree.VisitLeavesInRegion(leaves, tree.Bounds());
    uint64_t pieces = 0;
    // SVG paints in document order, so the pieces go in after the leaves to lie on top of them.
    decals.ForEachPiece([&](const DecalPiece& p) {
        ++pieces;
        std::fprintf(f, "<rect x='%.2f' y='%.2f' width='%.2f' height='%.2f' fill='#c00' fill-opacity='0.35'/>\n",
                     gx + float(p.box.min[0]) * kGrid, gz + float(p.box.min[2]) * kGrid, float(p.box.max[0] - p.box.min[0]) * kGrid,
                     float(p.box.max[2] - p.box.min[2]) * kGrid);
    });
    // The points attribute stays open here; the loop appends one pair per frame and the next print
    // closes it.
    std::fprintf(f, "<polyline fill='none' stroke='black' stroke-width='2' points='");
    for (const fVector4& p : flight)
        std::fprintf(f, "%.1f,%.1f ", gx + p[0] * kGrid, gz + p[2] * kGrid);
    std::fprintf(f, "'/>\n<text x='560' y='810'>LOD leaves with surface (%llu, colour by level, thick: transition faces), "
                    "decal pieces (%llu, red), focus flight (%u frames)</text>\n</svg>\n",
                 (unsigned long long)leaves.leaves, (unsigned long long)pieces, frames);
    // Closing flushes what is still buffered, so a write that fails only then, as on a full disk,
    // still counts as a failure.
    const bool written = std::fclose(f) == 0;

    // The size is spelled out and has to follow the VoxelGridDesc above: 2 x 128, 1 x 128 and 2 x
    // 128.
    std::printf("terrain 256 x 128 x 256 voxels, %u frames of focus flight -> %s\n", frames, path);
    // The leaves are those of the last frame, while the requests add up over all frames, so the
    // two need not match.
    std::printf("LOD leaves with surface %llu, surface requests %llu, transition requests %llu\n",
                (unsigned long long)leaves.leaves, (unsigned long long)meshes.surfaces,
                (unsigned long long)meshes.transitions);
    std::printf("skirt mesh tiles %llu, tile requests %llu, border requests %llu\n", (unsigned long long)tiles,
                (unsigned long long)meshes.skirtTiles, (unsigned long long)meshes.borders);
    std::printf("decals %llu, decal pieces %llu, decal mesh ids live %llu, protocol faults %u\n",
                (unsigned long long)decals.DecalCount(), (unsigned long long)pieces,
                (unsigned long long)decalMeshes.LiveCount(), decalMeshes.Faults());

    if (skirt)
        skirt->DetachVoxelRegion(&strips);
    // The feed is declared after the tree and destroyed before it, so it is taken off here while
    // both exist.
    tree.RemoveListener(&feed);
    // Besides a complete file, this asks that something was drawn of each kind; tiles are asked
    // for only when there is a skirt.
    const bool ok = written && decalMeshes.Faults() == 0 && leaves.leaves > 0 && pieces > 0 && (!skirt || tiles > 0);
    return ok ? 0 : 1;
}
