// Surface and transition extraction: flat ground counts and normals, consecutive calls, capacity
// guards, a ball's closed surface welded across chunks and the transition seams between levels.
#include "MeshTestSupport.h"

#include <cmath>
#include <algorithm>
#include <set>

using namespace TerrainTest;

namespace
{
// The upper bound of the box is exclusive, so the y limit of 1 makes y = 0 the topmost filled
// layer. The tests below rely on the surface lying at exactly y = 0.
GridPtr ExtractionFlatGround()
{
    GridPtr g = MakeGrid(2, 1, 2, 16);
    const VoxelBox& b = g->Bounds();
    g->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 1, b.max[2]), 0, -1, 0);
    return g;
}

// Cross product (b - a) x (c - a), not normalised: its length is twice the triangle's area and its
// direction follows the winding. For a = (0,0,0), b = (0,0,1), c = (1,0,0) it gives (0,1,0), which
// points up, with an area of 0.5. A collapsed triangle gives the zero vector.
std::array<float, 3> TriangleNormal(const std::array<float, 3>& a, const std::array<float, 3>& b,
                                    const std::array<float, 3>& c)
{
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// The y component sits in bits 8 to 15 and holds 254, the other three bytes hold 127, so the word
// is 0x7F7FFE7F. It is compared for equality, so a normal off by one step in one byte fails.
constexpr uint32_t kUpNormal = 127u | 254u << 8 | 127u << 16 | 127u << 24;
} // namespace

// On flat ground each vertical lattice line of the region crosses the surface once, so all counts
// follow from the region's 16 by 16 footprint.
TEST(VoxelSurfaceExtraction, FlatGroundGivesOneVertexPerVerticalCrossing)
{
    GridPtr g = ExtractionFlatGround();
    const VoxelBox region = VoxelBox::Make(-8, -8, -8, 8, 8, 8);
    struct Case
    {
        // Cell size in voxels.
        uint32_t a;
        uint64_t vertices;
    };
    // Cell size 1 puts 16 cells and so 17 lattice lines on a side; cell size 2 puts 8 cells and 9
    // lines.
    for (const Case& c : {Case{1, 17 * 17}, Case{2, 9 * 9}})
    {
        MeshStore m;
        g->ExtractSurface(MeshTables(), m.out, region, c.a);
        ASSERT_EQ(m.out.vertexCount, c.vertices) << "a " << c.a;
        // Each cell column is cut by a quad of two triangles, six indices: 256 cells give 1536
        // indices at size 1, 64 cells give 384 at size 2.
        const uint64_t cells = (16 / c.a) * (16 / c.a);
        EXPECT_EQ(m.out.indexCount, cells * 6);
        std::set<std::pair<float, float>> columns;
        for (uint64_t i = 0; i < m.out.vertexCount; ++i)
        {
            const auto p = m.Position(i);
            EXPECT_EQ(p[1], 0.0f);
            EXPECT_EQ(m.normals[i], kUpNormal);
            EXPECT_EQ(m.attributes[i], 0xFFFFFFFFu);
            columns.insert({p[0], p[2]});
        }
        // As many distinct (x, z) pairs as vertices means that neighbouring cells share a vertex
        // instead of each adding its own copy.
        EXPECT_EQ(columns.size(), c.vertices);
        for (uint64_t i = 0; i < m.out.indexCount; i += 3)
        {
            const auto n = TriangleNormal(m.Position(m.indices[i]), m.Position(m.indices[i + 1]), m.Position(m.indices[i + 2]));
            // Strictly greater, so a triangle wound the wrong way fails and so does one without
            // area.
            EXPECT_GT(n[1], 0.0f);
        }
    }
}

// The same output is passed to three calls without a Clear in between, so each call has to append
// behind what the earlier ones wrote.
TEST(VoxelSurfaceExtraction, CallsNumberConsecutivelyAndEmptyRegionsAddNothing)
{
    GridPtr g = ExtractionFlatGround();
    MeshStore m(2000, 12000, 0);
    // This region starts at y = 4, wholly above the ground, so no edge changes side.
    g->ExtractSurface(MeshTables(), m.out, VoxelBox::Make(-8, 4, -8, 8, 8, 8), 1);
    EXPECT_EQ(m.out.vertexCount, 0u);
    EXPECT_EQ(m.out.indexCount, 0u);
    // 8 by 8 cells give 9 * 9 = 81 vertices and 64 * 6 = 384 indices.
    g->ExtractSurface(MeshTables(), m.out, VoxelBox::Make(-8, -4, -8, 0, 4, 0), 1);
    ASSERT_EQ(m.out.vertexCount, 81u);
    g->ExtractSurface(MeshTables(), m.out, VoxelBox::Make(0, -4, 0, 8, 4, 8), 1);
    // The two regions meet in the column x = 0, z = 0. Its vertex is emitted by both calls, since
    // sharing does not reach across calls: 81 + 81 = 162.
    EXPECT_EQ(m.out.vertexCount, 162u);
    uint16_t lowest = 65535;
    // Indices from 384 on belong to the last call. They count from the start of the output, not of
    // the call, so the smallest must be 81, the first vertex that call added.
    for (uint64_t i = 384; i < m.out.indexCount; ++i)
        lowest = std::min(lowest, m.indices[i]);
    EXPECT_EQ(lowest, 81u);
}

TEST(VoxelSurfaceExtraction, AnOutputWithoutRoomIsLeftAsItWas)
{
    GridPtr g = ExtractionFlatGround();
    const VoxelBox region = VoxelBox::Make(-8, -8, -8, 8, 8, 8);
    // The region needs 17 * 17 = 289 vertices and 256 * 6 = 1536 indices. Each pair is one short
    // in one capacity and ample in the other, so both limits are tested separately. Both counts
    // must stay 0: a mesh that does not fit is not written in part.
    for (const auto& caps : {std::pair<uint64_t, uint64_t>{288, 10000}, std::pair<uint64_t, uint64_t>{1000, 1535}})
    {
        MeshStore m(caps.first, caps.second);
        m.out.vertexCount = 0;
        g->ExtractSurface(MeshTables(), m.out, region, 1);
        EXPECT_EQ(m.out.vertexCount, 0u);
        EXPECT_EQ(m.out.indexCount, 0u);
    }
}

TEST(VoxelSurfaceExtraction, BallWeldsIntoAClosedOutwardSurface)
{
    GridPtr g = MakeGrid(4, 4, 4, 16);
    // The centre lies off the lattice, so the six sides of the ball cut the voxel edges at
    // different fractions: x at 20.3 and -19.7, y at 20.2 and -19.8, z at 20.1 and -19.9.
    const float r = 20.0f, c[3] = {0.3f, 0.2f, 0.1f};
    WriteField(*g, VoxelBox::Make(-24, -24, -24, 25, 25, 25), [&](float x, float y, float z) {
        return std::sqrt((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])) - r;
    });
    MeshStore m(20000, 120000, 0);  // every chunk's output, emptied before each extraction
    for (uint32_t a : {1u, 2u})
    {
        WeldedMesh w;
        for (int32_t z = -32; z < 32; z += 16)
            for (int32_t y = -32; y < 32; y += 16)
                for (int32_t x = -32; x < 32; x += 16)
                {
                    m.Clear();
                    g->ExtractSurface(MeshTables(), m.out, VoxelBox::Make(x, y, z, x + 16, y + 16, z + 16), a);
                    // Neighbouring regions both contain their common border plane and each emits
                    // its own vertices there. Welding joins these copies; without it every chunk
                    // border would count as an open edge.
                    w.Add(m);
                }
        // Maps each directed edge (from, to) to the number of triangles running along it. In a
        // closed, consistently wound surface every edge occurs once each way: (0,1,2) and (1,0,3)
        // share 0 to 1 and 1 to 0. A hole lacks the way back, a flipped triangle doubles one
        // direction.
        const auto edges = w.DirectedEdges();
        for (const auto& [e, n] : edges)
        {
            EXPECT_EQ(n, 1) << "a " << a;
            auto back = edges.find({e.second, e.first});
            EXPECT_TRUE(back != edges.end() && back->second == 1) << "a " << a;
        }
        // Every undirected edge is in the map twice, once per direction, hence the half.
        const int64_t euler = int64_t(w.points.size()) - int64_t(edges.size() / 2) + int64_t(w.triangles.size());
        EXPECT_EQ(euler, 2) << "a " << a;
        double volume = 0.0, area = 0.0;
        for (const auto& t : w.triangles)
        {
            const auto& A = w.points[t[0]];
            const auto& B = w.points[t[1]];
            const auto& C = w.points[t[2]];
            const auto n = TriangleNormal(A, B, C);
            const double len = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
            area += 0.5 * len;
            // The triangle's centroid as seen from the ball's centre.
            const double m[3] = {(A[0] + B[0] + C[0]) / 3.0 - c[0], (A[1] + B[1] + C[1]) / 3.0 - c[1],
                                 (A[2] + B[2] + C[2]) / 3.0 - c[2]};
            // Signed volume of the tetrahedron between the ball's centre and the triangle: a third
            // of area times height. As n is twice the area long, the divisor is 6. Over a closed
            // surface the sum is the enclosed volume.
            volume += (m[0] * n[0] + m[1] * n[1] + m[2] * n[2]) / 6.0;
            // The direction of a sliver's normal is mostly rounding error, so only triangles with
            // a noticeable area are tested.
            if (len > 1e-6)
            {
                EXPECT_GT(m[0] * n[0] + m[1] * n[1] + m[2] * n[2], 0.0) << "normal points into the ground";
            }
        }
        const double tolerance = a == 1 ? 0.005 : 0.02;
        EXPECT_NEAR(volume / (4.0 / 3.0 * M_PI * r * r * r), 1.0, tolerance) << "a " << a;
        EXPECT_NEAR(area / (4.0 * M_PI * r * r), 1.0, tolerance) << "a " << a;
    }
}

namespace
{
// A ball across a plane through the origin: one half extracted at cell size 2 with transition cells
// on its face at the plane, the other at cell size 1, both in 16^3 chunks.
struct SeamCase
{
    int axis;   // 0 x, 1 y, 2 z
    bool plus;  // the coarse half's face at the plane is its + face
};
} // namespace

// For each axis and side the ball is cut at the plane 0 into a coarse and a fine half, and the
// transition cells must fill the gaps between their differing outlines there.
TEST(VoxelTransitionExtraction, TransitionCellsCloseTheSeamBetweenLevels)
{
    GridPtr g = MakeGrid(4, 4, 4, 16);
    const float r = 20.0f, c[3] = {0.3f, 0.2f, 0.1f};
    WriteField(*g, VoxelBox::Make(-24, -24, -24, 25, 25, 25), [&](float x, float y, float z) {
        return std::sqrt((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])) - r;
    });
    // One pair of outputs for every chunk: each extraction starts them empty again.
    MeshStore m(20000, 120000, 0), t(20000, 120000, 0);
    for (const SeamCase sc : {SeamCase{0, false}, SeamCase{0, true}, SeamCase{1, false}, SeamCase{1, true},
                              SeamCase{2, false}, SeamCase{2, true}})
    {
        WeldedMesh w;
        uint64_t transitionTriangles = 0;
        for (int32_t z = -32; z < 32; z += 16)
            for (int32_t y = -32; y < 32; y += 16)
                for (int32_t x = -32; x < 32; x += 16)
                {
                    const int32_t o[3] = {x, y, z};
                    // With plus on axis 0 the chunks at x = -32 and -16 are coarse, and only the
                    // one at -16 has its + face on the plane. Without plus, 0 and 16 are coarse
                    // and 0 borders the fine half.
                    const bool coarse = sc.plus ? o[sc.axis] < 0 : o[sc.axis] >= 0;
                    const VoxelBox box = VoxelBox::Make(x, y, z, x + 16, y + 16, z + 16);
                    m.Clear();
                    g->ExtractSurface(MeshTables(), m.out, box, coarse ? 2 : 1);
                    // Collapsed triangles are kept here, so that their edges take part in the
                    // parity count below.
                    w.Add(m, true);
                    const bool bordersFine = coarse && (sc.plus ? o[sc.axis] == -16 : o[sc.axis] == 0);
                    if (!bordersFine)
                        continue;
                    t.Clear();
                    // Bits 0 to 2 select the - faces of x, y and z, bits 3 to 5 the + faces: axis
                    // 1 with plus gives 1 << 4 = 0x10.
                    const uint8_t mask = uint8_t(1u << (sc.axis + (sc.plus ? 3 : 0)));
                    g->ExtractTransition(MeshTables(), t.out, box, 2, mask);
                    w.Add(t, true);
                    for (uint64_t i = 0; i < t.out.indexCount; i += 3)
                    {
                        const auto n = TriangleNormal(t.Position(t.indices[i]), t.Position(t.indices[i + 1]),
                                                      t.Position(t.indices[i + 2]));
                        for (int k = 0; k < 3; ++k)
                        {
                            if (k != sc.axis)
                            {
                                // All corners of a transition triangle share one coordinate on the
                                // axis, so each product in the other two components has a zero
                                // factor and the comparison can be exact.
                                EXPECT_EQ(n[k], 0.0f);
                            }
                        }
                        // Transition triangles must face away from the coarse chunk, towards the
                        // fine half. Zero is allowed, for collapsed ones.
                        const float outward = sc.plus ? n[sc.axis] : -n[sc.axis];
                        EXPECT_GE(outward, 0.0f) << "axis " << sc.axis << " plus " << sc.plus;
                        transitionTriangles += outward > 1e-6f;
                    }
                }
        // Counts only triangles with an area, so the seam cannot pass with transition cells that
        // are all collapsed.
        EXPECT_GT(transitionTriangles, 20u);
        std::map<std::pair<uint32_t, uint32_t>, int> undirected;
        for (const auto& [e, n] : w.DirectedEdges())
            undirected[{std::min(e.first, e.second), std::max(e.first, e.second)}] += n;
        int odd = 0;
        for (const auto& [e, n] : undirected)
            odd += n % 2;
        // Parity is the test instead of exactly two uses, because collapsed triangles may put
        // further pairs of uses on an edge. An edge used once, or three times, leaves a gap.
        EXPECT_EQ(odd, 0) << "axis " << sc.axis << " plus " << sc.plus;
    }
}

TEST(VoxelTransitionExtraction, FlatGroundFaceOfACoarseChunk)
{
    GridPtr g = ExtractionFlatGround();
    MeshStore m;
    // Mask 0x01 is the - face on x, here the plane x = -8.
    g->ExtractTransition(MeshTables(), m.out, VoxelBox::Make(-8, -8, -8, 8, 8, 8), 2, 0x01);
    // The face x = -8 crosses the ground along one line: per coarse cell one coarse-edge vertex and
    // two fine-edge vertices, shared along the line.
    ASSERT_GT(m.out.vertexCount, 0u);
    for (uint64_t i = 0; i < m.out.vertexCount; ++i)
    {
        EXPECT_EQ(m.Position(i)[0], -8.0f);
        EXPECT_EQ(m.Position(i)[1], 0.0f);
    }
    // Along z from -8 to 8 there are 8 coarse cells with 9 coarse edges, and 16 fine steps with 17
    // fine edges. Coarse and fine vertices are not merged where they coincide, so the total is 26.
    EXPECT_EQ(m.out.vertexCount, 9u + 17u);
    MeshStore none;
    // At cell size 1 there is no finer level to join, so the same face yields nothing.
    g->ExtractTransition(MeshTables(), none.out, VoxelBox::Make(-8, -8, -8, 8, 8, 8), 1, 0x01);
    EXPECT_EQ(none.out.vertexCount, 0u);
}

// The expected vertices are computed straight from a dense copy of the voxels and compared with
// the extracted ones chunk by chunk; the welded whole is then checked for matching edges.
TEST(VoxelSurfaceExtraction, VerticesAreTheDenseCopysSignChangesAndEdgesPairUp)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        GridPtr g = MakeGrid(2, 2, 2, 16);
        SculptRandomly(*g, seed, 30, 6);
        // Taken after the sculpting, since it is the reference for every chunk below.
        const DenseGrid dense = DenseCopy(*g);
        const VoxelBox& b = g->Bounds();
        WeldedMesh w;
        MeshStore m(20000, 120000, 0);  // every chunk's output, emptied before each extraction
        for (int32_t z = b.min[2]; z < b.max[2]; z += 16)
            for (int32_t y = b.min[1]; y < b.max[1]; y += 16)
                for (int32_t x = b.min[0]; x < b.max[0]; x += 16)
                {
                    const VoxelBox region = VoxelBox::Make(x, y, z, x + 16, y + 16, z + 16);
                    m.Clear();
                    g->ExtractSurface(MeshTables(), m.out, region, 1);
                    // Every lattice edge of the region's cells whose ends differ in side, once,
                    // at the interpolated crossing.
                    std::vector<std::array<float, 3>> want;
                    // The upper planes are included, as edges lying in them belong to the region's
                    // cells too. Two neighbouring regions therefore both expect the crossings in
                    // their common plane.
                    for (int32_t cz = region.min[2]; cz <= region.max[2]; ++cz)
                        for (int32_t cy = region.min[1]; cy <= region.max[1]; ++cy)
                            for (int32_t cx = region.min[0]; cx <= region.max[0]; ++cx)
                                for (int axis = 0; axis < 3; ++axis)
                                {
                                    // The edge runs from c one voxel up the axis, so each edge is
                                    // visited from its lower end only.
                                    int32_t e[3] = {cx, cy, cz};
                                    ++e[axis];
                                    // Skips edges that leave the region or reach past the grid's
                                    // last voxels.
                                    if (e[axis] > region.max[axis] || !dense.Inside(cx, cy, cz) || !dense.Inside(e[0], e[1], e[2]))
                                        continue;
                                    const int va = dense.At(cx, cy, cz), vb = dense.At(e[0], e[1], e[2]);
                                    // A value of 0 counts as ground, on the same side as negative
                                    // ones.
                                    if ((va > 0) == (vb > 0))
                                        continue;
                                    const float fa = float(std::abs(va)) / 127.0f, fb = float(std::abs(vb)) / 127.0f;
                                    // Share of the way from the lower to the upper end: va = -32
                                    // and vb = 96 give t = 32 / 128 = 0.25. With va = 0 the vertex
                                    // falls on the voxel itself.
                                    const float t = fa + fb > 0.0f ? fa / (fa + fb) : 0.0f;
                                    const float a[3] = {float(cx), float(cy), float(cz)};
                                    // The comparison below is exact to the last bit, so the form a
                                    // * (1 - t) + b * t matters: a + (b - a) * t may round
                                    // differently.
                                    want.push_back({a[0] * (1.0f - t) + float(e[0]) * t, a[1] * (1.0f - t) + float(e[1]) * t,
                                                    a[2] * (1.0f - t) + float(e[2]) * t});
                                }
                    std::vector<std::array<float, 3>> got;
                    for (uint64_t i = 0; i < m.out.vertexCount; ++i)
                        got.push_back(m.Position(i));
                    // set_difference needs both ranges sorted. It also counts duplicates: a voxel
                    // of value 0 with several positive neighbours gives several equal crossings,
                    // and both lists must hold the same number of them.
                    std::sort(want.begin(), want.end());
                    std::sort(got.begin(), got.end());
                    std::vector<std::array<float, 3>> extra, missing;
                    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
                    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
                    EXPECT_TRUE(extra.empty() && missing.empty())
                        << "seed " << seed << " chunk " << x << " " << y << " " << z << ": " << extra.size() << " extra, first "
                        << (extra.empty() ? std::array<float, 3>{} : extra[0])[0] << " "
                        << (extra.empty() ? std::array<float, 3>{} : extra[0])[1] << " "
                        << (extra.empty() ? std::array<float, 3>{} : extra[0])[2] << "; " << missing.size() << " missing, first "
                        << (missing.empty() ? std::array<float, 3>{} : missing[0])[0] << " "
                        << (missing.empty() ? std::array<float, 3>{} : missing[0])[1] << " "
                        << (missing.empty() ? std::array<float, 3>{} : missing[0])[2];
                    w.Add(m, true);
                }
        // Welded with collapsed triangles kept: every edge is used as often one way as the other,
        // except the open rim in the grid's outermost voxel planes.
        const auto edges = w.DirectedEdges();
        // An edge is on the rim when both its ends lie in the same outer voxel plane. The upper
        // bound is exclusive, so the last plane is max - 1; for an upper bound of 16 that is 15.
        auto onRim = [&](uint32_t i, uint32_t j) {
            for (int k = 0; k < 3; ++k)
                for (float plane : {float(b.min[k]), float(b.max[k] - 1)})
                    if (std::fabs(w.points[i][size_t(k)] - plane) < 1e-4f && std::fabs(w.points[j][size_t(k)] - plane) < 1e-4f)
                        return true;
            return false;
        };
        int unbalanced = 0;
        for (const auto& [e, n] : edges)
        {
            if (onRim(e.first, e.second))
                continue;
            auto back = edges.find({e.second, e.first});
            // Several triangles may share an edge here, so the uses in the two directions are
            // compared with each other, not with 1.
            unbalanced += back == edges.end() || back->second != n;
        }
        EXPECT_EQ(unbalanced, 0) << "seed " << seed;
        // An empty mesh would pass the edge check, so a minimum size is asked for.
        EXPECT_GT(w.triangles.size(), 100u);
    }
}

TEST(VoxelSurfaceExtraction, TiltedPlaneLiesOnThePlaneWithItsArea)
{
    GridPtr g = MakeGrid(2, 2, 2, 16);
    // n = (0.3, 0.9, 0.2) normalised, through (0.2, 0.1, -0.3).
    const double len = std::sqrt(0.3 * 0.3 + 0.9 * 0.9 + 0.2 * 0.2);
    const double n[3] = {0.3 / len, 0.9 / len, 0.2 / len}, o[3] = {0.2, 0.1, -0.3};
    auto plane = [&](double x, double y, double z) { return (x - o[0]) * n[0] + (y - o[1]) * n[1] + (z - o[2]) * n[2]; };
    // Along an axis the distance changes by at most 0.93 per voxel, so both ends of a crossed edge
    // are less than 1 from the plane. Interpolation between them meets the plane up to the
    // rounding of the stored distances.
    WriteField(*g, g->Bounds(), [&](float x, float y, float z) { return float(plane(x, y, z)); });
    MeshStore m(60000, 360000, 0);
    const VoxelBox inner = VoxelBox::Make(-12, -12, -12, 12, 12, 12);
    g->ExtractSurface(MeshTables(), m.out, inner, 1);
    ASSERT_GT(m.out.vertexCount, 0u);
    double maxOff = 0.0, area = 0.0;
    for (uint64_t i = 0; i < m.out.vertexCount; ++i)
    {
        const auto p = m.Position(i);
        maxOff = std::max(maxOff, std::fabs(plane(p[0], p[1], p[2])));
    }
    for (uint64_t i = 0; i < m.out.indexCount; i += 3)
    {
        const auto nn = TriangleNormal(m.Position(m.indices[i]), m.Position(m.indices[i + 1]), m.Position(m.indices[i + 2]));
        area += 0.5 * std::sqrt(double(nn[0]) * nn[0] + double(nn[1]) * nn[1] + double(nn[2]) * nn[2]);
        EXPECT_GE(nn[0] * n[0] + nn[1] * n[1] + nn[2] * n[2], 0.0);
    }
    // One step of the stored distance is 1 / 127, about 0.008 voxels, so the bound leaves room for
    // little more than that rounding.
    EXPECT_LT(maxOff, 0.01);
    // The plane clipped to the box [-12, 12]^3: its area is the projected area over y divided by n.y,
    // the box's x-z square as long as the plane stays inside the box's y range (it does: |dy| <= 8.7).
    const double want = 24.0 * 24.0 / n[1];
    EXPECT_NEAR(area / want, 1.0, 0.002);
}

TEST(VoxelSurfaceExtraction, AttributesInterpolateByteByByteAtTheCrossing)
{
    GridPtr g = MakeGrid(1, 1, 1, 16);
    // Crossing halfway between y = 0 (-64) and y = 1 (+64); B differs per layer.
    WriteField(*g, VoxelBox::Make(-8, -3, -8, 8, 4, 8), [](float, float y, float) { return (y - 0.5f) * 2.0f / 1.984375f; });
    {
        VoxelEditView e(*g, VoxelBox::Make(-8, 0, -8, 8, 2, 8), kVoxelWriteAttributes);
        for (int32_t z = -8; z < 8; ++z)
            for (int32_t x = -8; x < 8; ++x)
            {
                const int32_t lo[3] = {x, 0, z}, hi[3] = {x, 1, z};
                ASSERT_TRUE(e.WriteCellAttributes(lo, 0, int32_t(0x10FF00FFu)));
                ASSERT_TRUE(e.WriteCellAttributes(hi, 0, int32_t(0x30000001u)));
            }
    }
    MeshStore m;
    g->ExtractSurface(MeshTables(), m.out, VoxelBox::Make(-4, -2, -4, 4, 3, 4), 1);
    ASSERT_EQ(m.out.vertexCount, 81u);
    for (uint64_t i = 0; i < m.out.vertexCount; ++i)
    {
        EXPECT_NEAR(m.Position(i)[1], 0.5f, 1e-6f);
        // Per byte: round((b/255·t + a/255·(1 - t))·255) with t = 0.5, ties to even: bytes
        // (FF, 01) -> 80, (00, 00) -> 00, (FF, 00) -> 80 (127.5), (10, 30) -> 20.
        EXPECT_EQ(m.attributes[i], 0x20800080u) << std::hex << m.attributes[i];
        EXPECT_GT(m.normals[i] >> 8 & 0xFFu, 127u);
    }
}
