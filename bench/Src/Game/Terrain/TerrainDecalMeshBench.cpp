// Decal meshes of one decal block (64 x 32 x 64 voxels at cell size 1, hills) for 20 path decals
// (straight and bent strips) covering about a tenth of it: the triangle grid, which finds
// each shape's triangles through the cells under it, against testing every extracted triangle's
// box against every shape's bounds before clipping it (and, reported only, clipping every
// triangle by every shape). All sides get the same extraction, made outside the timing; the index
// counts and the meshes' areas are cross-checked.
#include "Src/Game/Terrain/TerrainDecalCurves.h"
#include "Src/Game/Terrain/TerrainDecalMeshBuilder.h"
#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelMeshOutput.h"
#include "TerrainBenchEngine.h"
#include "common/PairedRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Game::Terrain;

namespace
{
// Set on the pair against the bounds-first peer.
constexpr double kDecalBoundsFirstTarget = 1.0;

DecalCubicSegment BenchStraight(float x0, float z0, float x1, float z1)
{
    return {{x0, z0}, {x0 + (x1 - x0) / 3.0f, z0 + (z1 - z0) / 3.0f}, {x0 + 2.0f * (x1 - x0) / 3.0f, z0 + 2.0f * (z1 - z0) / 3.0f}};
}

double BenchMeshArea(const TerrainDecalMesh& m)
{
    double area = 0;
    for (uint64_t i = 0; i + 2 < m.indices.Count(); i += 3)
    {
        const float* a = m.vertices[m.indices[i]].position;
        const float* b = m.vertices[m.indices[i + 1]].position;
        const float* c = m.vertices[m.indices[i + 2]].position;
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    return area;
}
} // namespace

KESTRO_BENCH_GROUP(TerrainDecalMeshes)
{
    StartTerrainBenchEngine();
    VoxelCellCornerTable corners;
    VoxelCellCornerTable::Build(corners);
    const VoxelMeshTables tables{VoxelCellCaseTable::BuildRegular(), VoxelCellCaseTable::BuildTransition()};
    VoxelGrid* grid = VoxelGrid::Create(VoxelGridDesc{2, 1, 2, 32, 1.0f}, &corners);
    const VoxelBox& b = grid->Bounds();
    const int32_t w = b.max[0] - b.min[0], d = b.max[2] - b.min[2];
    std::vector<float> h(size_t(w) * size_t(d));
    for (int32_t z = 0; z < d; ++z)
        for (int32_t x = 0; x < w; ++x)
            h[size_t(z) * size_t(w) + size_t(x)] = 4.0f * std::sin(float(x) / 9.0f) * std::cos(float(z) / 13.0f);
    grid->FillFromHeights(h.data(), nullptr);

    // 20 paths 1.2 m wide: fourteen straight ones 20 m long across x and z, six bent ones 10 m long
    // whose sides bulge 1 m, together about a tenth of the block.
    std::vector<TerrainDecal*> decals;
    for (int i = 0; i < 20; ++i)
    {
        auto* decal = new TerrainDecal;
        decal->outline = new TerrainDecalOutline;
        std::vector<DecalCubicSegment> outline;
        if (i < 14)
        {
            const float at = -28.0f + 8.0f * float(i % 7), from = i < 7 ? -25.0f : 3.0f;
            if (i % 2 == 0)
                outline = {BenchStraight(from, at, from + 20, at), BenchStraight(from + 20, at, from + 20, at + 1.2f),
                           BenchStraight(from + 20, at + 1.2f, from, at + 1.2f), BenchStraight(from, at + 1.2f, from, at)};
            else
                outline = {BenchStraight(at, from, at, from + 20), BenchStraight(at, from + 20, at + 1.2f, from + 20),
                           BenchStraight(at + 1.2f, from + 20, at + 1.2f, from), BenchStraight(at + 1.2f, from, at, from)};
        }
        else
        {
            const float at = -26.0f + 9.0f * float(i - 14), from = -5.0f;
            outline = {{{at, from}, {at + 1.3f, from + 3.3f}, {at + 1.3f, from + 6.7f}}, BenchStraight(at, from + 10, at + 1.2f, from + 10),
                       {{at + 1.2f, from + 10}, {at + 2.5f, from + 6.7f}, {at + 2.5f, from + 3.3f}}, BenchStraight(at + 1.2f, from, at, from)};
        }
        Bench::Check(BuildDecalOutline(outline.data(), uint32_t(outline.size()), *decal->outline), "a decal outline cannot be built");
        decal->minHeight = -20.0f;
        decal->maxHeight = 20.0f;
        decal->voxelBox = b;
        decals.push_back(decal);
    }
    std::vector<DecalBuildSource> sources;
    for (TerrainDecal*& decal : decals)
        sources.push_back({&decal, 1, 1, 0});

    // The block's extraction, shared by both sides.
    std::vector<float> positions(3 * 200000);
    std::vector<uint32_t> normals(200000);
    std::vector<uint16_t> indices(size_t(64) * 32 * 64 * tables.regular->largestIndexCount);
    VoxelMeshOutput out{positions.data(), normals.data(), nullptr, 0, 200000, kVoxelMeshNormals, indices.data(), 0, indices.size()};
    grid->ExtractSurface(tables, out, b, 1);
    const DecalExtractedMesh mesh{positions.data(), normals.data(), indices.data(), out.vertexCount, out.indexCount};
    std::printf("decal scene: %llu terrain triangles, %zu decals\n", (unsigned long long)(out.indexCount / 3), decals.size());

    DecalBuildScratch* scratchA = new DecalBuildScratch();
    DecalBuildScratch* scratchB = new DecalBuildScratch();
    auto build = [&](DecalTriangleSearch search, DecalBuildScratch& scratch, uint64_t& indexCount, double* area) {
        std::vector<DecalBuildResult> results(sources.size(), DecalBuildResult::Empty());
        BuildDecalPart(mesh, b, 1, 1.0f, false, sources.data(), uint32_t(sources.size()), results.data(), scratch, search);
        indexCount = 0;
        for (DecalBuildResult& r : results)
        {
            if (r.surface)
            {
                indexCount += r.surface->indices.Count();
                if (area)
                    *area += BenchMeshArea(*r.surface);
            }
            delete r.surface;
        }
    };
    uint64_t oursIndices = 0, boundsIndices = 0, plainIndices = 0;
    double oursArea = 0, boundsArea = 0, plainArea = 0, covered = 0;
    build(DecalTriangleSearch::Grid, *scratchA, oursIndices, &oursArea);
    build(DecalTriangleSearch::BoundsFirst, *scratchB, boundsIndices, &boundsArea);
    build(DecalTriangleSearch::Every, *scratchB, plainIndices, &plainArea);
    Bench::Check(oursIndices == plainIndices && oursIndices > 0, "the triangle grid clips other triangles");
    Bench::Check(boundsIndices == plainIndices, "the bounds-first search clips other triangles");
    Bench::Check(std::fabs(oursArea - plainArea) <= 1e-3 * plainArea, "the triangle grid's meshes have another area");
    Bench::Check(std::fabs(boundsArea - plainArea) <= 1e-3 * plainArea, "the bounds-first search's meshes have another area");
    covered = oursArea / double(w * d);
    std::printf("decal scene: decals cover %.1f%% of the block\n", covered * 100.0);
    auto side = [&](DecalTriangleSearch search, DecalBuildScratch& scratch) {
        return [&, search] {
            return Bench::Time([&] {
                uint64_t n = 0;
                build(search, scratch, n, nullptr);
                benchmark::DoNotOptimize(n);
            });
        };
    };
    // The fair peer tests each triangle's box (made in its timing, as ours makes its grid) against
    // each shape's rectangle, the bounds ours's grid reads its cells from, before clipping.
    Bench::Pair("decal meshes of one block, 20 path decals: triangle grid vs every triangle's box against every shape's bounds first",
                kDecalBoundsFirstTarget, side(DecalTriangleSearch::Grid, *scratchA), side(DecalTriangleSearch::BoundsFirst, *scratchB));
    // Clipping every triangle by every shape, bounds unread: reported only, it flatters ours.
    Bench::Pair("decal meshes of one block, 20 path decals: triangle grid vs every triangle clipped by every shape (unfair: no bounds)", 0.0,
                side(DecalTriangleSearch::Grid, *scratchA), side(DecalTriangleSearch::Every, *scratchB));
    delete scratchA;
    delete scratchB;
    for (TerrainDecal* decal : decals)
        ReleaseTerrainDecal(decal);
    delete grid;
    VoxelCellCaseTable::Destroy(const_cast<VoxelCellCaseTable*>(tables.regular));
    VoxelCellCaseTable::Destroy(const_cast<VoxelCellCaseTable*>(tables.transition));
}
