// Surface extraction of a park-size terrain (2x1x2 blocks of 256, hills with carved balls) at cell
// size 1 in 16^3 chunks, format 0, over the chunks that carry surface:
// - against a textbook marching-cubes pass over the same chunks: the chunk's samples copied into a
//   dense 17^3 block through the same read view, the same case table, a shared-vertex edge cache
//   and the same interpolation; the vertex and index counts are cross-checked;
// - against OpenVDB's tools::volumeToMesh (adaptivity 0) on a FloatGrid of the same samples built
//   outside the timing, on one thread and with 8 workers (ours: every chunk of the grid, as the
//   peer finds the surface by itself, shared by 8 threads started before the timing; the peer:
//   its own TBB parallelism limited to 8). The meshes' areas are cross-checked within 2%.
#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelMeshOutput.h"
#include "TerrainBenchEngine.h"
#include "common/PairedRatio.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/SignedFloodFill.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/global_control.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <vector>

using namespace Game::Terrain;

namespace
{
// BuildScene fills all but the two chunk lists, which the benchmark group fills by probing the
// finished grid. The struct has no destructor, so the group frees the grid and the tables at its
// end.
struct ExtractionScene
{
    VoxelCellCornerTable corners;
    VoxelGrid* grid = nullptr;
    VoxelMeshTables tables{};
    std::vector<VoxelBox> chunks;     // the chunks that carry surface
    std::vector<VoxelBox> allChunks;  // every chunk of the grid
};

// Makes the hills first and then cuts 40 balls into them, placing the centres from the same height
// array. The fixed seed repeats the scene on each run.
void BuildScene(ExtractionScene& s)
{
    VoxelCellCornerTable::Build(s.corners);
    s.tables = VoxelMeshTables{VoxelCellCaseTable::BuildRegular(), VoxelCellCaseTable::BuildTransition()};
    s.grid = VoxelGrid::Create(VoxelGridDesc{2, 1, 2, 256, 1.0f}, &s.corners);
    const VoxelBox& b = s.grid->Bounds();
    const int32_t w = b.max[0] - b.min[0], d = b.max[2] - b.min[2];
    std::vector<float> h(size_t(w) * size_t(d));
    for (int32_t z = 0; z < d; ++z)
        for (int32_t x = 0; x < w; ++x)
        {
            const float fx = float(x + b.min[0]), fz = float(z + b.min[2]);
            h[size_t(z) * size_t(w) + size_t(x)] =
                10.0f + 12.0f * std::sin(fx / 23.0f) * std::cos(fz / 31.0f) + 6.0f * std::sin((fx + fz) / 17.0f);
        }
    s.grid->FillFromHeights(h.data(), nullptr);
    std::mt19937 rng(17);
    for (int i = 0; i < 40; ++i)
    {
        const int32_t r = 5 + int32_t(rng() % 8);
        // The margin of 20 keeps a ball's box inside the grid along x and z, as the largest radius
        // is 12 and the box reaches 14 voxels either way. Along y only the Intersect below ensures
        // it.
        const int32_t cx = b.min[0] + 20 + int32_t(rng() % uint32_t(w - 40)), cz = b.min[2] + 20 + int32_t(rng() % uint32_t(d - 40));
        // Puts the centre 0 to 5 voxels below the truncated ground height, so even the smallest
        // radius, 5, reaches up to it.
        const int32_t cy = int32_t(h[size_t(cz - b.min[2]) * size_t(w) + size_t(cx - b.min[0])]) - int32_t(rng() % 6);
        const VoxelBox box = VoxelBox::Intersect(VoxelBox::Make(cx - r - 2, cy - r - 2, cz - r - 2, cx + r + 3, cy + r + 3, cz + r + 3), b);
        VoxelEditView e(*s.grid, box, kVoxelWriteAttributes);
        for (int32_t z = box.min[2]; z < box.max[2]; ++z)
            for (int32_t y = box.min[1]; y < box.max[1]; ++y)
                for (int32_t x = box.min[0]; x < box.max[0]; ++x)
                {
                    const int32_t p[3] = {x, y, z};
                    const float dist = std::sqrt(float((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz)));
                    // Positive means empty. The value is 127 at r - 2 from the centre, 0 at r and
                    // -127 at r + 2, so the box's padding takes in every sample above -127.
                    float v = std::nearbyint((float(r) - dist) * 63.5f);
                    v = v > 127.0f ? 127.0f : (v < -127.0f ? -127.0f : v);
                    // Only larger samples are written, which gives the maximum of terrain and
                    // ball: air stays air, and overlapping balls merge.
                    const VoxelSample old = e.ReadValue(p);
                    if (VoxelSample(v) > old)
                        e.WriteSample(p, VoxelSample(v));
                }
    }
}

// Buffers for one chunk's mesh. Sixteen cells a side have 17^3 samples with three edges each,
// 14,739 in all, so one vertex per edge fits in 20,000 and in 16-bit indices.
struct ChunkOutput
{
    std::vector<float> positions = std::vector<float>(3 * 20000);
    std::vector<uint16_t> indices = std::vector<uint16_t>(120000);
    // Starts a mesh with zero counts over the same storage, so the previous chunk's mesh must be
    // read before the next extraction.
    VoxelMeshOutput Fresh()
    {
        return VoxelMeshOutput{positions.data(), nullptr, nullptr, 0, 20000, kVoxelMeshPositions, indices.data(), 0, 120000};
    }
};

// Ours over chunks [from, to) of a list in steps; returns vertex and index totals.
void OurChunks(const ExtractionScene& s, const std::vector<VoxelBox>& chunks, ChunkOutput& out, size_t from, size_t to,
               size_t step, uint64_t& v, uint64_t& i)
{
    // The totals are added to, never reset, so callers pass in zeroes. A step above 1 splits the
    // list among workers: from 1 with step 8 takes chunks 1, 9, 17 and so on.
    for (size_t c = from; c < to; c += step)
    {
        VoxelMeshOutput o = out.Fresh();
        s.grid->ExtractSurface(s.tables, o, chunks[c], 1);
        v += o.vertexCount;
        i += o.indexCount;
    }
}

// The textbook pass: dense copy through a read view, case per cell, shared-vertex edge cache.
void TextbookChunks(const ExtractionScene& s, ChunkOutput& out, uint64_t& v, uint64_t& ix)
{
    // Per edge id: the x, y, z offset from the cell to the edge's lower end, then its direction (2
    // is x, 1 is y, 0 is z). Naming an edge by its lower end gives neighbouring cells the same
    // cache slot.
    static const uint8_t kEdgeStart[12][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 1, 1}, {0, 0, 1, 2}, {0, 1, 0, 0},
                                              {0, 1, 0, 2}, {1, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 1, 2}, {1, 0, 1, 1}, {1, 1, 0, 0}};
    int8_t dense[17 * 17 * 17];
    uint16_t cache[17 * 17 * 17 * 3];
    for (const VoxelBox& box : s.chunks)
    {
        VoxelReadView view(*s.grid, VoxelBox::Intersect(box.Grown(2), s.grid->Bounds()));
        for (int32_t z = 0; z <= 16; ++z)
            for (int32_t y = 0; y <= 16; ++y)
                for (int32_t x = 0; x <= 16; ++x)
                {
                    int32_t p[3] = {box.min[0] + x, box.min[1] + y, box.min[2] + z};
                    // Sample 16 of a chunk at the grid's far side lies outside the grid and
                    // repeats sample 15. The cells that would use it are skipped below; elsewhere
                    // the two-voxel margin leaves p unchanged.
                    for (int k = 0; k < 3; ++k)
                        p[k] = p[k] < view.region.max[k] - 1 ? p[k] : view.region.max[k] - 1;
                    dense[x + 17 * (y + 17 * z)] = view.ReadValue(p);
                }
        // Sets every 16-bit slot to 0xFFFF, the mark for an edge without a vertex. Vertex numbers
        // restart with each chunk, so slots kept from the last one would name wrong vertices.
        std::memset(cache, 0xFF, sizeof(cache));
        uint64_t count = 0, indexCount = 0;
        for (int32_t z = 0; z < 16; ++z)
            for (int32_t y = 0; y < 16; ++y)
                for (int32_t x = 0; x < 16; ++x)
                {
                    // Cells with a corner beyond the grid have no surface of their own.
                    if (box.min[0] + x + 1 >= s.grid->Bounds().max[0] || box.min[1] + y + 1 >= s.grid->Bounds().max[1] ||
                        box.min[2] + z + 1 >= s.grid->Bounds().max[2])
                        continue;
                    uint32_t k = 0;
                    // Corner j is offset by its bit 2 in x, bit 1 in y and bit 0 in z, and sets
                    // bit j when its sample is above zero. If only corner 4, at x + 1, is empty, k
                    // is 16. Zero counts as ground.
                    for (int j = 0; j < 8; ++j)
                        k |= uint32_t(dense[(x + ((j >> 2) & 1)) + 17 * ((y + ((j >> 1) & 1)) + 17 * (z + (j & 1)))] > 0) << j;
                    const VoxelCellCase& cs = s.tables.regular->cases[k];
                    if (cs.vertexCount == 0)
                        continue;
                    uint16_t local[16];
                    for (uint64_t j = 0; j < cs.vertexCount; ++j)
                    {
                        const uint8_t* e = kEdgeStart[cs.edgeIds[j]];
                        const int32_t ax = x + e[0], ay = y + e[1], az = z + e[2];
                        // A reference into the cache: the first cell to meet this edge makes the
                        // vertex, and later cells around it reuse its number. Without that sharing
                        // the vertex count could not match ours.
                        uint16_t& slot = cache[3 * (ax + 17 * (ay + 17 * az)) + e[3]];
                        if (slot == 0xFFFF)
                        {
                            const int32_t bx = ax + (e[3] == 2), by = ay + (e[3] == 1), bz = az + (e[3] == 0);
                            const float va = float(std::abs(dense[ax + 17 * (ay + 17 * az)])) / 127.0f,
                                        vb = float(std::abs(dense[bx + 17 * (by + 17 * bz)])) / 127.0f;
                            // The magnitudes place the crossing: samples 32 and -96 give t = 0.25,
                            // a quarter of the way from a to b. The fallback to 0 avoids dividing
                            // zero by zero.
                            const float t = va + vb > 0.0f ? va / (va + vb) : 0.0f;
                            float* pos = out.positions.data() + 3 * count;
                            pos[0] = float(box.min[0] + ax) * (1.0f - t) + float(box.min[0] + bx) * t;
                            pos[1] = float(box.min[1] + ay) * (1.0f - t) + float(box.min[1] + by) * t;
                            pos[2] = float(box.min[2] + az) * (1.0f - t) + float(box.min[2] + bz) * t;
                            slot = uint16_t(count++);
                        }
                        local[j] = slot;
                    }
                    for (uint64_t j = 0; j < cs.indexCount; ++j)
                        out.indices[indexCount++] = local[cs.indices[j]];
                }
        v += count;
        ix += indexCount;
    }
}

openvdb::FloatGrid::Ptr SceneToVdb(const ExtractionScene& s)
{
    openvdb::FloatGrid::Ptr vdb = openvdb::FloatGrid::create(127.0f);
    auto acc = vdb->getAccessor();
    VoxelReadView v(*s.grid, s.grid->Bounds());
    struct Leaves : VoxelRecordConsumer<VoxelLeafRef>
    {
        openvdb::FloatGrid::Accessor* acc;
        uint32_t Consume(const VoxelLeafRef* r, uint32_t n, uint32_t) override
        {
            // Our zero samples are ground; the peer's iso test is "below the iso value".
            for (uint32_t i = 0; i < n; ++i)
                acc->setValueOn(openvdb::Coord(r[i].x, r[i].y, r[i].z), r[i].leaf->sample > 0 ? float(r[i].leaf->sample) : float(r[i].leaf->sample) - 0.001f);
            return n;
        }
    } leaves;
    leaves.acc = &acc;
    v.ForEachLeafInRegion(leaves, s.grid->Bounds());
    // Has to follow the last write: it gives unset space enclosed by negative samples the negative
    // background. Without it deep ground would read +127, and the mesher would find a second
    // surface beneath the real one.
    openvdb::tools::signedFloodFill(vdb->tree());
    return vdb;
}

// Sums half the cross product's length per triangle, so winding does not matter. Quads are cut
// along the diagonal from corner 0 to corner 2.
double MeshArea(const std::vector<openvdb::Vec3s>& p, const std::vector<openvdb::Vec3I>& tris,
                const std::vector<openvdb::Vec4I>& quads)
{
    double a = 0.0;
    auto tri = [&](const openvdb::Vec3s& A, const openvdb::Vec3s& B, const openvdb::Vec3s& C) { a += 0.5 * double((B - A).cross(C - A).length()); };
    for (const auto& t : tris)
        tri(p[t[0]], p[t[1]], p[t[2]]);
    for (const auto& q : quads)
    {
        tri(p[q[0]], p[q[1]], p[q[2]]);
        tri(p[q[0]], p[q[2]], p[q[3]]);
    }
    return a;
}
} // namespace

KESTRO_BENCH_GROUP(VoxelExtraction)
{
    StartTerrainBenchEngine();
    ExtractionScene s;
    BuildScene(s);
    const VoxelBox& b = s.grid->Bounds();
    {
        ChunkOutput probe;
        for (int32_t z = b.min[2]; z < b.max[2]; z += 16)
            for (int32_t y = b.min[1]; y < b.max[1]; y += 16)
                for (int32_t x = b.min[0]; x < b.max[0]; x += 16)
                {
                    const VoxelBox box = VoxelBox::Make(x, y, z, x + 16, y + 16, z + 16);
                    s.allChunks.push_back(box);
                    VoxelMeshOutput o = probe.Fresh();
                    s.grid->ExtractSurface(s.tables, o, box, 1);
                    // The textbook comparison runs on these chunks alone, the OpenVDB ones on all
                    // chunks.
                    if (o.vertexCount > 0)
                        s.chunks.push_back(box);
                }
    }
    std::printf("extraction scene: %zu chunks with surface\n", s.chunks.size());

    ChunkOutput ours, textbook;
    uint64_t ov = 0, oi = 0, tv = 0, ti = 0;
    OurChunks(s, s.chunks, ours, 0, s.chunks.size(), 1, ov, oi);
    TextbookChunks(s, textbook, tv, ti);
    Bench::Check(ov == tv && oi == ti, "textbook marching cubes gives other counts");
    Bench::Pair("extract 16^3 chunks, 1 thread: ours vs textbook marching cubes", 2.0,
                [&] { return Bench::Time([&] { uint64_t v = 0, i = 0; OurChunks(s, s.chunks, ours, 0, s.chunks.size(), 1, v, i); benchmark::DoNotOptimize(v); }); },
                [&] { return Bench::Time([&] { uint64_t v = 0, i = 0; TextbookChunks(s, textbook, v, i); benchmark::DoNotOptimize(v); }); });

    openvdb::FloatGrid::Ptr vdb = SceneToVdb(s);
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> tris;
    std::vector<openvdb::Vec4I> quads;
    // Each run replaces the contents of the three lists, which MeshArea reads afterwards. The
    // zeroes are the iso value and the adaptivity.
    auto peerMesh = [&] { openvdb::tools::volumeToMesh(*vdb, points, tris, quads, 0.0, 0.0); };
    {
        // Our area over every chunk, as timed against the peer.
        double area = 0.0;
        ChunkOutput out;
        // Repeats the loop of OurChunks because each chunk's triangles have to be summed before
        // the next chunk overwrites them.
        for (const VoxelBox& box : s.allChunks)
        {
            VoxelMeshOutput o = out.Fresh();
            s.grid->ExtractSurface(s.tables, o, box, 1);
            for (uint64_t i = 0; i < o.indexCount; i += 3)
            {
                const float* A = &out.positions[3 * size_t(out.indices[i])];
                const float* B = &out.positions[3 * size_t(out.indices[i + 1])];
                const float* C = &out.positions[3 * size_t(out.indices[i + 2])];
                const openvdb::Vec3s a(A[0], A[1], A[2]), bb(B[0], B[1], B[2]), c(C[0], C[1], C[2]);
                area += 0.5 * double((bb - a).cross(c - a).length());
            }
        }
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        peerMesh();
        const double peerArea = MeshArea(points, tris, quads);
        // The two meshers place vertices differently, so areas are compared instead of counts: for
        // 100,000 on our side, a peer area between 98,000 and 102,000 passes.
        Bench::Check(std::fabs(peerArea / area - 1.0) < 0.02, "OpenVDB's mesh has another area");
    }
    {
        // Must end before the 8-worker block: TBB applies the smallest limit alive, so a leftover
        // 1 would hold the peer to one thread there.
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        Bench::Pair("extract park terrain, 1 thread: ours vs OpenVDB volumeToMesh", 2.0,
                    [&] { return Bench::Time([&] { uint64_t v = 0, i = 0; OurChunks(s, s.allChunks, ours, 0, s.allChunks.size(), 1, v, i); benchmark::DoNotOptimize(v); }); },
                    [&] { return Bench::Time(peerMesh); });
    }
    {
        Bench::ThreadGang gang(8);
        // One output per thread, since every chunk overwrites its buffers and sharing them would
        // be a data race.
        std::vector<ChunkOutput> outputs(8);
        tbb::global_control eight(tbb::global_control::max_allowed_parallelism, 8);
        Bench::Pair("extract park terrain, 8 workers: ours vs OpenVDB volumeToMesh", 1.5,
                    [&] {
                        return gang.Run([&](int t) {
                            uint64_t v = 0, i = 0;
                            // The step has to equal the gang's size, or chunks would be left out
                            // or meshed twice. Consecutive chunks go to different threads, which
                            // spreads the surface work.
                            OurChunks(s, s.allChunks, outputs[size_t(t)], size_t(t), s.allChunks.size(), 8, v, i);
                            benchmark::DoNotOptimize(v);
                        });
                    },
                    [&] { return Bench::WallTime(peerMesh); });
    }
    // The tables are held as const pointers, hence the casts for Destroy.
    delete s.grid;
    VoxelCellCaseTable::Destroy(const_cast<VoxelCellCaseTable*>(s.tables.regular));
    VoxelCellCaseTable::Destroy(const_cast<VoxelCellCaseTable*>(s.tables.transition));
}
