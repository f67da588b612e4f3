// The park coaster's track content as the archive tool packs it: the track mesh, its models, the
// loop element's spline set and the corkscrew's mesh splines pass their layout checks and build a
// definition with four mesh groups and their cap variants, and element curves that hold together.
#include "Src/Game/Track/ElementCurve.h"
#include "Src/Game/Track/TrackMesh.h"
#include "Src/Game/Track/TrackResourceChecks.h"
#include "tests/Src/Game/Track/TrackImageCheck.h"
#include "tests/Src/Game/Track/TrackManagerFakes.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace TrackTest;

namespace
{
std::string TrackContentText(const std::string& name)
{
    std::ifstream in(std::string(QLM_TRACK_CONTENT) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The content's models, by name: the vertex lines of their mesh texts.
class ContentModels final : public TrackModelSource
{
public:
    bool GetModelVertices(EntityID, const char* model, std::vector<fVector4>& out) const override
    {
        std::istringstream lines(TrackContentText(std::string(model) + ".mesh"));
        std::string line;
        bool any = false;
        while (std::getline(lines, line))
        {
            std::istringstream words(line);
            std::string kind;
            float x, y, z;
            if (words >> kind && kind == "v" && words >> x >> y >> z)
            {
                out.push_back(fVector4(x, y, z, 1.0f));
                any = true;
            }
        }
        return any;
    }
};
} // namespace

TEST(TrackParkContent, TheCoasterMeshBuildsFourMeshGroupsWithCapVariants)
{
    TrackContentWriter::Mesh source;
    std::string error;
    ASSERT_TRUE(TrackContentWriter::ParseMesh(TrackContentText("Coaster.trackmesh"), source, error)) << error;
    PlacedImage placed(TrackContentWriter::WriteMesh(source));
    ASSERT_TRUE(CheckTrackMeshData(placed, placed.Data()));
    const ContentModels models;
    TrackMesh mesh;
    mesh.Build(*reinterpret_cast<const TrackMeshRecord*>(placed.Data()), models, nullptr, 1, DefaultTrackExtrusionParameters());
    EXPECT_STREQ(mesh.Name().CStr(), "Coaster");
    EXPECT_EQ(mesh.ElementCount(), 4u);
    for (const char* group : {"Default", "ChainLift", "Brakes", "Booster"})
    {
        const uint32_t plain = mesh.PartMask(fStringA(group), 0, 0);
        EXPECT_NE(plain, 0u) << group;
        // Each cap variant adds parts to the plain mask; both caps hold both.
        const uint32_t start = mesh.PartMask(fStringA(group), 1, 0), end = mesh.PartMask(fStringA(group), 0, 1);
        EXPECT_EQ(start & plain, plain);
        EXPECT_NE(start, plain);
        EXPECT_NE(end, start);
        EXPECT_EQ(mesh.PartMask(fStringA(group), 1, 1), start | end) << group;
    }
    EXPECT_NE(mesh.PartMask(fStringA("ChainLift"), 0, 0), mesh.PartMask(fStringA("Default"), 0, 0));
    // Every part with a model found it: lengths along z, the profile's points in front.
    for (const TrackMeshPart& part : mesh.Parts())
    {
        if (part.kind == TrackMesh::kKindNoMesh)
            continue;
        EXPECT_NE(part.startBone, TrackMeshPart::kNoBone);
        if (part.kind == TrackMesh::kKindSupportProfile)
        {
            EXPECT_EQ(part.supportPoints.size(), 8u);
        }
        else
        {
            EXPECT_GT(part.length, 0.0f) << part.model.CStr();
        }
    }
}

TEST(TrackParkContent, TheLoopAndCorkscrewElementsMakeCurves)
{
    Resources resources;
    std::vector<float> points;
    std::string error;
    ASSERT_TRUE(TrackContentWriter::ParseSplineSet(TrackContentText("CoasterLoop.xtrkspl"), points, error)) << error;
    std::vector<JoinPointData> loop;
    for (size_t i = 0; i + 6 < points.size(); i += 7)
        loop.push_back(Point(points[i], points[i + 1], points[i + 2], points[i + 3], points[i + 4], points[i + 5], points[i + 6]));
    resources.AddSplineSet("CoasterLoop", loop);
    resources.AddElement("Loop", "CoasterLoop", 0);
    resources.AddElement("Corkscrew", "Corkscrew#A", 0);
    std::vector<std::unique_ptr<PlacedImage>> splines;
    for (const char* name : {"CorkscrewL_SplineA001", "CorkscrewL_SplineA002", "CorkscrewR_SplineA001", "CorkscrewR_SplineA002"})
    {
        std::vector<TrackContentWriter::SplineNode> nodes;
        ASSERT_TRUE(TrackContentWriter::ParseSpline(TrackContentText(std::string(name) + ".spl"), nodes, error)) << error;
        ASSERT_FALSE(nodes.empty());
        const float a[3] = {nodes.front().position[0], nodes.front().position[1], nodes.front().position[2]};
        const float b[3] = {nodes.back().position[0], nodes.back().position[1], nodes.back().position[2]};
        resources.AddStraightSpline(name, a, b);
    }
    fTransformQ here;
    here.orientation = fQuaternion::Identity();
    here.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    ElementCurve loopCurve(resources, 1, fStringA("Loop"), here, 1.0f);
    EXPECT_EQ(loopCurve.PieceCount(), loop.size() - 1);
    // A loop of radius 8 m runs about its circumference.
    EXPECT_NEAR(loopCurve.GetLength(), 2.0f * 3.14159265f * 8.0f, 3.0f);
    EXPECT_NEAR(loopCurve.GetTransform(0.5f).P.Y(), 16.0f, 0.5f);
    ElementCurve corkscrew(resources, 1, fStringA("Corkscrew"), here, 1.0f);
    EXPECT_EQ(corkscrew.PieceCount(), 1u);
    EXPECT_GT(corkscrew.GetLength(), 15.0f);
}
