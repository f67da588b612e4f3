// qlm_terrain_dump: writes a project-made terrain with hills and caves through edit views,
// extracts it in 16^3 chunks, welds the chunks by position, writes a PLY file and prints checks.
#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelMeshOutput.h"
#include "Src/Game/Terrain/VoxelTerrainQueries.h"
#include "tools/terrain_dump/LodSvg.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

using namespace Game::Terrain;

namespace
{
// The defaults named here repeat the ones main sets at its start, so the two have to change
// together.
const char* const kUsage =
    "usage: qlm_terrain_dump [options]\n"
    "  --cell A     cell size of the extraction: 1, 2 or 4 (default 1)\n"
    "  --seed N     seed of the caves (default 1)\n"
    "  -o FILE      write the PLY mesh to FILE (default terrain.ply)\n"
    "  --svg FILE   instead: fly a focus over a terrain with its skirt and decals and draw the LOD\n"
    "               leaves, skirt mesh tiles and decal pieces from above into FILE\n"
    "  --frames N   frames of that flight (default 60)\n"
    "The terrain: 128 x 64 x 128 voxels of 1 m, hills up to 12 m around y = 0, eight caves.\n";

// A ball of air with centre c and radius r; main fills it by position, so the order of the fields
// matters.
struct Cave
{
    float c[3];
    float r;
};

float HillHeight(float x, float z) { return 6.0f * std::sin(x / 11.0f) * std::cos(z / 13.0f) + 3.0f * std::sin((x + z) / 7.0f); }

// Signed distance in voxels, > 0 in air: the ground below the hills, minus the caves.
float TerrainField(float x, float y, float z, const std::vector<Cave>& caves)
{
    float d = y - HillHeight(x, z);
    for (const Cave& c : caves)
    {
        // Positive inside the cave, so taking the larger value carves air out of the ground. At 10
        // below the hill d is -10: the centre of a cave of radius 5 gives 5, which is air, and 8
        // away from the centre gives -3, which is still ground.
        const float dc = c.r - std::sqrt((x - c.c[0]) * (x - c.c[0]) + (y - c.c[1]) * (y - c.c[1]) + (z - c.c[2]) * (z - c.c[2]));
        d = dc > d ? dc : d;
    }
    return d;
}
} // namespace

// Returns 2 for options it cannot use, 1 when memory, the file or a check of the mesh fails, and 0
// otherwise.
int main(int argc, char** argv)
{
    uint32_t cell = 1;
    uint32_t seed = 1;
    const char* path = "terrain.ply";
    const char* svg = nullptr;
    uint32_t frames = 60;
    for (int i = 1; i < argc; ++i)
    {
        // Every option takes a value, which ++i consumes. An option that stands last without one
        // fails the test and falls through to the usage text.
        if (!std::strcmp(argv[i], "--cell") && i + 1 < argc)
            cell = uint32_t(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = uint32_t(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            path = argv[++i];
        else if (!std::strcmp(argv[i], "--svg") && i + 1 < argc)
            svg = argv[++i];
        else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = uint32_t(std::atoi(argv[++i]));
        else
        {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // This also catches text that is no number, which atoi turns into 0, and negative values,
    // which become huge when cast: -1 frames is 4294967295. The seed is not checked, as any value
    // will do.
    if ((cell != 1 && cell != 2 && cell != 4) || frames == 0 || frames > 100000)
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (svg)
        return WriteLodSvg(svg, frames);

    VoxelCellCornerTable corners;
    VoxelCellCornerTable::Build(corners);
    VoxelCellCaseTable* regular = VoxelCellCaseTable::BuildRegular();
    VoxelCellCaseTable* transition = VoxelCellCaseTable::BuildTransition();
    VoxelGrid* grid = VoxelGrid::Create(VoxelGridDesc{2, 1, 2, 64, 1.0f}, &corners);
    if (!regular || !transition || !grid)
    {
        std::fputs("qlm_terrain_dump: out of memory\n", stderr);
        return 1;
    }
    // The same seed gives the same caves with the same standard library; the distribution's exact
    // results may differ between libraries.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Cave> caves;
    // Values in braces are evaluated left to right, so the draws go to x, y, z and radius in that
    // order. Centres lie within 50 of the axis and from -14 to 0 in height, radii from 4 to 10, so
    // no cave reaches below -24 or beyond 60.
    for (int i = 0; i < 8; ++i)
        caves.push_back({{u(rng) * 100.0f - 50.0f, u(rng) * 14.0f - 14.0f, u(rng) * 100.0f - 50.0f}, 4.0f + u(rng) * 6.0f});

    const VoxelBox& b = grid->Bounds();
    {
        // Caves can lie deep in the ground, so all voxels are sampled and not just a band around
        // the hills. The view ends with this block, before the extraction reads the grid.
        VoxelEditView edit(*grid, b, kVoxelWriteAttributes);
        for (int32_t z = b.min[2]; z < b.max[2]; ++z)
            for (int32_t y = b.min[1]; y < b.max[1]; ++y)
                for (int32_t x = b.min[0]; x < b.max[0]; ++x)
                {
                    float s = std::nearbyint(TerrainField(float(x), float(y), float(z), caves) * 63.5f);
                    s = s > 127.0f ? 127.0f : (s < -127.0f ? -127.0f : s);
                    const int32_t p[3] = {x, y, z};
                    if (edit.ReadValue(p) != VoxelSample(s))
                        edit.WriteSample(p, VoxelSample(s));
                }
    }

    const VoxelMeshTables tables{regular, transition};
    // One set of buffers is reused for each chunk. The sizes are repeated as capacities in
    // VoxelMeshOutput below and must stay equal to these.
    std::vector<float> positions(3 * 40000);
    std::vector<uint32_t> normals(40000), attributes(40000);
    std::vector<uint16_t> indices(240000);
    // Welding compares positions exactly. Two chunks have to produce the very same floats for a
    // shared vertex, or the seam between them shows up as open edges.
    std::map<std::array<float, 3>, uint32_t> ids;
    std::vector<std::array<float, 3>> points;
    std::vector<uint32_t> pointNormals;
    std::vector<std::array<uint32_t, 3>> triangles;
    uint32_t chunks = 0;
    // The step of 16 divides by each allowed cell size, giving 16, 8 or 4 cells along a chunk's
    // side.
    for (int32_t z = b.min[2]; z < b.max[2]; z += 16)
        for (int32_t y = b.min[1]; y < b.max[1]; y += 16)
            for (int32_t x = b.min[0]; x < b.max[0]; x += 16)
            {
                VoxelMeshOutput out{positions.data(), normals.data(), attributes.data(), 0, 40000, kVoxelMeshNormals,
                                    indices.data(), 0, 240000};
                grid->ExtractSurface(tables, out, VoxelBox::Make(x, y, z, x + 16, y + 16, z + 16), cell);
                chunks += out.vertexCount > 0;
                // Maps the chunk's own vertex numbers to the welded ones, which the triangles
                // below are stored with.
                std::vector<uint32_t> map(out.vertexCount);
                for (uint64_t i = 0; i < out.vertexCount; ++i)
                {
                    const std::array<float, 3> p{positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
                    auto it = ids.find(p);
                    if (it == ids.end())
                    {
                        it = ids.emplace(p, uint32_t(points.size())).first;
                        points.push_back(p);
                        // The first chunk to bring a position also decides its normal; later
                        // duplicates only reuse the index.
                        pointNormals.push_back(normals[i]);
                    }
                    map[i] = it->second;
                }
                for (uint64_t i = 0; i + 2 < out.indexCount; i += 3)
                {
                    const std::array<uint32_t, 3> t{map[indices[i]], map[indices[i + 1]], map[indices[i + 2]]};
                    // Welding can fold two corners into one. Such a triangle has no area, and its
                    // edges, 5 to 5, 5 to 9 and 9 to 5 for {5, 5, 9}, would spoil the edge counts.
                    if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2])
                        triangles.push_back(t);
                }
            }

    // Neighbours wound the same way run along their shared edge in opposite directions, so in a
    // closed surface each directed edge occurs once and its reverse once.
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (const auto& t : triangles)
        for (int k = 0; k < 3; ++k)
            ++directed[{t[k], t[(k + 1) % 3]}];
    uint64_t open = 0, bad = 0;
    for (const auto& [e, n] : directed)
    {
        // An edge without its reverse is open. One used twice one way and once the other is
        // counted as bad from both directions and adds 2, so only zero or not zero matters there.
        auto back = directed.find({e.second, e.first});
        const int m = back == directed.end() ? 0 : back->second;
        if (n > 1 || m > 1)
            ++bad;
        else if (m == 0)
            ++open;
    }
    uint64_t outward = 0;
    for (const auto& t : triangles)
    {
        const auto& A = points[t[0]];
        const auto& B = points[t[1]];
        const auto& C = points[t[2]];
        const float e1[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, e2[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const fVector3 centre((A[0] + B[0] + C[0]) / 3.0f, (A[1] + B[1] + C[1]) / 3.0f, (A[2] + B[2] + C[2]) / 3.0f);
        const fVector4 g = VoxelTerrain::GetSmoothIsoGradientAt(*grid, centre);
        // The samples rise from ground to air, so a face normal that agrees with the gradient
        // points into air. Only the sign counts, hence no normalising, and a product of 0 passes.
        outward += n[0] * g.X() + n[1] * g.Y() + n[2] * g.Z() >= 0.0f;
    }

    FILE* f = std::fopen(path, "w");
    if (!f)
    {
        std::fprintf(stderr, "qlm_terrain_dump: cannot write %s\n", path);
        return 1;
    }
    std::fprintf(f, "ply\nformat ascii 1.0\ncomment qlm_terrain_dump cell %u seed %u\n", cell, seed);
    std::fprintf(f, "element vertex %zu\nproperty float x\nproperty float y\nproperty float z\n", points.size());
    std::fprintf(f, "property float nx\nproperty float ny\nproperty float nz\n");
    // The counts in the header must equal the number of vertex and face lines written below, or
    // readers will misplace the data.
    std::fprintf(f, "element face %zu\nproperty list uchar int vertex_indices\nend_header\n", triangles.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        const uint32_t n = pointNormals[i];
        // Each byte maps 0 to -1, 127 to 0 and 254 to 1, with x in the third byte, y in the second
        // and z in the lowest: 0x7FFE7F is (0, 1, 0), straight up.
        auto unpack = [&](int byte) { return (float((n >> (8 * byte)) & 0xFFu) - 127.0f) / 127.0f; };
        std::fprintf(f, "%g %g %g %g %g %g\n", points[i][0], points[i][1], points[i][2], unpack(2), unpack(1), unpack(0));
    }
    for (const auto& t : triangles)
        std::fprintf(f, "3 %u %u %u\n", t[0], t[1], t[2]);
    const bool written = std::fclose(f) == 0;

    // An empty mesh gets a share of 0 instead of a division by zero.
    const double share = triangles.empty() ? 0.0 : 100.0 * double(outward) / double(triangles.size());
    std::printf("terrain 128 x 64 x 128 voxels, cell size %u, %u chunks with surface\n", cell, chunks);
    std::printf("vertices %zu, triangles %zu -> %s\n", points.size(), triangles.size(), path);
    std::printf("edges used once (open rim at the grid's sides): %llu\n", (unsigned long long)open);
    std::printf("edges used more than twice or twice one way: %llu (want 0)\n", (unsigned long long)bad);
    std::printf("triangles facing from ground into air: %.2f%%\n", share);

    delete grid;
    VoxelCellCaseTable::Destroy(regular);
    VoxelCellCaseTable::Destroy(transition);
    // Open edges do not fail the run, because the surface is cut off at the grid's sides. Up to 1%
    // of the triangles may disagree with the gradient, but a single bad edge is a failure.
    return written && bad == 0 && share > 99.0 && !triangles.empty() ? 0 : 1;
}
