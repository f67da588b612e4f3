// An independent check of extracted meshes with CGAL's polygon mesh processing: a ball welded
// across chunks is a closed, outward-oriented 2-manifold of the ball's volume and area. The only
// translation unit of these tests with CGAL.
#include "MeshTestSupport.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Surface_mesh.h>

#include <cmath>

using namespace TerrainTest;

namespace
{
using CgalKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalMesh = CGAL::Surface_mesh<CgalKernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;
} // namespace

// Every chunk is extracted on its own, welded to the others and handed to CGAL face by face, once
// for each cell size.
TEST(VoxelMeshCgal, BallIsAClosedOutwardManifoldOfTheBallsVolumeAndArea)
{
    GridPtr g = MakeGrid(4, 4, 4, 16);
    const double r = 20.0;
    const float c[3] = {0.3f, 0.2f, 0.1f};
    // The distance is negative inside the ball. The ball spans -19.9 to 20.3 at most, so the
    // voxels written, -24 to 24, hold the whole surface with a margin on every side.
    WriteField(*g, VoxelBox::Make(-24, -24, -24, 25, 25, 25), [&](float x, float y, float z) {
        return std::sqrt((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2])) - float(r);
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
                    w.Add(m);
                }
        CgalMesh mesh;
        std::vector<CgalMesh::Vertex_index> vertices;
        for (const auto& p : w.points)
            vertices.push_back(mesh.add_vertex(CgalKernel::Point_3(p[0], p[1], p[2])));
        // Surface_mesh answers null_face when a face would make an edge non-manifold, as when two
        // triangles run along one edge in the same direction. A flipped triangle among correct
        // neighbours fails here.
        for (const auto& t : w.triangles)
            ASSERT_NE(mesh.add_face(vertices[t[0]], vertices[t[1]], vertices[t[2]]), CgalMesh::null_face()) << "a " << a;
        // Orientation and volume have a meaning only for a closed mesh, so closedness comes first.
        EXPECT_TRUE(CGAL::is_closed(mesh)) << "a " << a;
        EXPECT_TRUE(PMP::is_outward_oriented(mesh)) << "a " << a;
        // V - E + F is 2 for one sphere; a handle would give 0, two separate balls 4.
        const int64_t euler = int64_t(mesh.number_of_vertices()) - int64_t(mesh.number_of_edges()) + int64_t(mesh.number_of_faces());
        EXPECT_EQ(euler, 2) << "a " << a;
        // The gap between flat facets and the sphere grows with the square of the cell size, so
        // cells twice as large get four times the tolerance.
        const double tolerance = a == 1 ? 0.005 : 0.02;
        EXPECT_NEAR(CGAL::to_double(PMP::volume(mesh)) / (4.0 / 3.0 * M_PI * r * r * r), 1.0, tolerance) << "a " << a;
        EXPECT_NEAR(CGAL::to_double(PMP::area(mesh)) / (4.0 * M_PI * r * r), 1.0, tolerance) << "a " << a;
    }
}
