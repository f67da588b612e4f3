// Track mesh definitions from resources made by the project's writer: bone frames and flags,
// part bones, lengths and support points, element masks, repeat layouts, and the layout checks
// of the track's four resource records against damaged copies.
#include "Src/Game/Track/TrackMesh.h"
#include "Src/Game/Track/TrackSegment.h"
#include "Src/Game/Track/TrackModelSource.h"
#include "Src/Game/Track/TrackResourceChecks.h"
#include "Src/Game/Track/TrackResourceRecords.h"
#include "kestro/src/core/kestromath/SplineRes.h"
#include "kestro/src/core/resource/SplineResourceType.h"
#include "render/models/frModelResources.h"
#include "tests/Src/Game/Track/TrackImageCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Game::TrackLib;
using TrackContentWriter::Mesh;

namespace
{
// Answers model and bone lookups from two tables that a test fills. A name missing from them
// yields false or null, which is how the tests produce missing models and bones.
class FakeModels final : public TrackModelSource, public TrackModelBones
{
public:
    bool GetModelVertices(EntityID, const char* model, std::vector<fVector4>& out) const override
    {
        auto it = vertices.find(model);
        if (it == vertices.end())
            return false;
        // Appends to out and keeps what it held. An unknown model returns earlier and leaves out
        // unchanged.
        out.insert(out.end(), it->second.begin(), it->second.end());
        return true;
    }
    bool FindBoneModelTransform(EntityID, const char* model, const char* bone, fTransform& out) const override
    {
        // The key joins model and bone with a slash, so bone Top of model Rig is found under
        // "Rig/Top".
        auto it = bones.find(std::string(model) + "/" + bone);
        if (it == bones.end())
            return false;
        out = it->second;
        return true;
    }
    // Every model with vertices is drawn: a record of three levels each.
    const void* FindDrawnModel(EntityID, const char* model) const override
    {
        if (!vertices.count(model))
            return nullptr;
        // Points into a map node, which later insertions do not move, so the record stays valid as
        // long as this object does.
        uint8_t* bytes = drawn[model].bytes;
        frModelLayout::Write<uint16_t>(bytes, frModelLayout::kModelLodCount, 3);
        return bytes;
    }
    struct DrawnModel
    {
        // Zeroed, so every field other than the level count reads as 0.
        uint8_t bytes[frModelLayout::kModelBytes] = {};
    };
    std::map<std::string, std::vector<fVector4>> vertices;
    std::map<std::string, fTransform> bones;
    mutable std::map<std::string, DrawnModel> drawn;
};

// The order of the lines matters: tests address bones and parts by index, and mask bits follow
// part order. A new line in the middle shifts them all. Several lines name things that do not
// exist (NoSuchBone, NoModel, NoSuchPart) to exercise the fallbacks.
Mesh CoasterMesh()
{
    std::string error;
    Mesh mesh;
    const bool parsed = TrackContentWriter::ParseMesh(R"(# a small coaster track
name Coaster
platform StationPlatform
bone Centre 0 0
bone RailL -0.5 0.25 flags=12 kept=3,4
bone Skel 0 0 model=Rig bone=Top
bone Missing 1 1 model=Rig bone=NoSuchBone flags=8 kept=4.0,0.5
part Rails RailStrip 2 7 RailL Centre
part Sleepers Sleeper 4 0 Centre
part Profile SupportProfile 13 0 Centre
part Marker - 12 0 Centre
part Lost NoModel 3 0 Centre
part Stray Sleeper 5 0 NoSuchBone
element Default common=Rails,Sleepers
element ChainLift common=Rails v0=Marker v1=Lost v3=Marker,NoSuchPart
)",
                                                      mesh, error);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(parsed) << error;
    return mesh;
}

// NoModel and the bone Rig/NoSuchBone are left out on purpose, as the mesh text relies on them
// being missing.
FakeModels CoasterModels()
{
    FakeModels m;
    // Part length is the extent along z: here 3 - (-1) = 4. The sleeper below is 2 wide in x but
    // only 0.5 long in z.
    m.vertices["RailStrip"] = {fVector4(0, 0, -1, 1), fVector4(0, 0, 3, 1)};
    m.vertices["Sleeper"] = {fVector4(-1, 0, 0, 1), fVector4(1, 0, 0.5f, 1)};
    m.vertices["SupportProfile"] = {fVector4(0, 1, 1, 1), fVector4(0, 2, -1, 1), fVector4(1, 0, 0.5f, 1), fVector4(2, 0, 0, 1)};
    // The rows are R, U, F and the position: a quarter turn about z, raised by 2.
    fTransform top{fVector3(0, 1, 0), fVector3(-1, 0, 0), fVector3(0, 0, 1), fVector3(0, 2, 0, 1)};
    m.bones["Rig/Top"] = top;
    return m;
}
} // namespace

TEST(TrackMeshDefinition, BuildsBonesPartsAndMasksFromAWrittenResource)
{
    const TrackContentWriter::Image image = TrackContentWriter::WriteMesh(CoasterMesh());
    TrackTest::PlacedImage placed(image);
    // Fatal on failure, because the lines below read the block through the record's own pointers.
    ASSERT_TRUE(CheckTrackMeshData(placed, placed.Data()));
    // The record is read in place, so placed must outlive every use of it.
    const auto& record = *reinterpret_cast<const TrackMeshRecord*>(placed.Data());
    const FakeModels models = CoasterModels();
    TrackMesh mesh;
    mesh.Build(record, models, &models, 1, DefaultTrackExtrusionParameters());
    EXPECT_STREQ(mesh.Name().CStr(), "Coaster");
    EXPECT_STREQ(record.platformPrefab, "StationPlatform");
    // The bone whose skeleton lookup fails is still counted, so the indices of the others hold.
    ASSERT_EQ(mesh.Bones().size(), 4u);
    // Flags 12 negate R and U, and F twice.
    const TrackMeshBone& railL = mesh.Bones()[1];
    EXPECT_EQ(railL.frame.R.X(), -1.0f);
    EXPECT_EQ(railL.frame.U.Y(), -1.0f);
    EXPECT_EQ(railL.frame.F.Z(), 1.0f);
    EXPECT_EQ(railL.frame.P.X(), -0.5f);
    EXPECT_EQ(railL.frame.P.Y(), 0.25f);
    EXPECT_EQ(railL.kept[0], 3u);
    EXPECT_EQ(railL.flags, 12u);
    // A skeleton bone carries the rows and the offset into its space; a missing one keeps the offset.
    const TrackMeshBone& skel = mesh.Bones()[2];
    // Both values come from Rig/Top, as this bone's own offset is 0 0.
    EXPECT_EQ(skel.frame.R.Y(), 1.0f);
    EXPECT_EQ(skel.frame.P.Y(), 2.0f);
    const TrackMeshBone& missing = mesh.Bones()[3];
    // The lookup failed, so the offset 1 1 from the text remains. Its flags still apply: 8 alone
    // negates U.
    EXPECT_EQ(missing.frame.P.X(), 1.0f);
    EXPECT_EQ(missing.frame.U.Y(), -1.0f);
    // A kept value with a point is written as its float's bits.
    EXPECT_EQ(TrackKeptFloat(missing.kept[0]), 4.0f);
    EXPECT_EQ(TrackKeptFloat(missing.kept[1]), 0.5f);

    ASSERT_EQ(mesh.Parts().size(), 6u);
    const TrackMeshPart& rails = mesh.Parts()[0];
    // Bone names have become indices in bone order: RailL is 1 and Centre is 0.
    EXPECT_EQ(rails.startBone, 1u);
    EXPECT_EQ(rails.endBone, 0u);
    EXPECT_EQ(rails.length, 4.0f);
    EXPECT_EQ(rails.kept, 7u);
    ASSERT_TRUE(rails.mesh);
    EXPECT_EQ(rails.mesh->PointMode(), 0u);
    // The 3 is the level count that FakeModels writes into the drawn record.
    EXPECT_EQ(rails.mesh->LodMeshCount(), 3u) << "the entry of the part's drawn model";
    // The track's manager takes the track's own level table.
    ASSERT_EQ(mesh.Extrusion()->LodLevels().Count(), 3u);
    // Distances are stored squared: 500 * 500 = 250000.
    EXPECT_EQ(mesh.Extrusion()->LodLevels()[2].maxDistanceSquared, 250000.0f);
    EXPECT_EQ(mesh.Extrusion()->LodLevels()[1].pointStride, 2);
    const TrackMeshPart& sleepers = mesh.Parts()[1];
    EXPECT_EQ(sleepers.endBone, sleepers.startBone);  // no end bone: the start bone at both ends
    EXPECT_EQ(sleepers.length, 0.5f);
    EXPECT_EQ(sleepers.mesh->PointMode(), 1u);
    const TrackMeshPart& profile = mesh.Parts()[2];
    // Of the z values 1, -1, 0.5 and 0 only 1 and 0.5 count, so a vertex at exactly 0 is left out.
    EXPECT_EQ(profile.supportPoints.size(), 2u);  // the vertices with z > 0
    // The model exists here, so it is the part's kind 13 that leaves it without a mesh.
    EXPECT_FALSE(profile.mesh);
    EXPECT_FALSE(mesh.Parts()[3].mesh);             // kind 12: nothing loaded
    EXPECT_FALSE(mesh.Parts()[4].mesh);             // a missing model: no mesh, length 0
    EXPECT_EQ(mesh.Parts()[4].length, 0.0f);
    // An unknown start bone does not drop the part. It keeps its place in the list, and with it
    // its mask bit.
    EXPECT_EQ(mesh.Parts()[5].startBone, TrackMeshPart::kNoBone);

    // Empty variants give the common mask; unknown parts are left out.
    for (uint32_t a = 0; a < 2; ++a)
        for (uint32_t b = 0; b < 2; ++b)
            EXPECT_EQ(mesh.PartMask(fStringA("Default"), a, b), 0x3u);
    // Bit i stands for part i: Rails 0x1, Marker 0x8, Lost 0x10. The variant is a + 2 * b, so (1,
    // 0) takes v1 and (1, 1) takes v3. The pair (0, 1) would be v2, which the text does not give,
    // so only the common part remains.
    EXPECT_EQ(mesh.PartMask(fStringA("ChainLift"), 0, 0), 0x1u | 0x8u);
    EXPECT_EQ(mesh.PartMask(fStringA("ChainLift"), 1, 0), 0x1u | 0x10u);
    EXPECT_EQ(mesh.PartMask(fStringA("ChainLift"), 0, 1), 0x1u);
    EXPECT_EQ(mesh.PartMask(fStringA("ChainLift"), 1, 1), 0x1u | 0x8u);
    EXPECT_EQ(mesh.PartMask(fStringA("NoSuchElement"), 0, 0), 0u);
    mesh.Release();
    EXPECT_EQ(mesh.ElementCount(), 0u);
    EXPECT_FALSE(mesh.Extrusion());
}

TEST(TrackMeshDefinition, RepeatLayoutsFollowThePartKind)
{
    // Each row is a part kind, the number n of positions and the expected layout, which visits
    // start, start + step and so on, count times.
    struct Case
    {
        uint32_t kind;
        int32_t n, start, count, step;
    };
    // With n = 7, kind 4 visits 0, 2, 4, 6 and kind 5 the odd positions 1, 3, 5. Kinds 6, 7 and 8
    // step by 3 from 0, 1 and 2. Kind 9 takes only the first position, 11 only the last, and 10
    // those in between. With n = 2 nothing lies in between, so the count is 0.
    const Case cases[] = {{4, 7, 0, 4, 2},  {5, 7, 1, 3, 2},  {6, 7, 0, 3, 3}, {7, 7, 1, 2, 3}, {8, 7, 2, 2, 3},
                          {9, 7, 0, 1, 1},  {10, 7, 1, 5, 1}, {10, 2, 1, 0, 1}, {11, 7, 6, 1, 1}, {2, 7, 0, 7, 1},
                          {13, 3, 0, 3, 1}};
    for (const Case& c : cases)
    {
        TrackMeshPart part;
        part.kind = c.kind;
        const TrackRepeatLayout l = TrackMesh::RepeatLayout(part, c.n);
        EXPECT_EQ(l.start, c.start) << c.kind;
        EXPECT_EQ(l.count, c.count) << c.kind;
        EXPECT_EQ(l.step, c.step) << c.kind;
    }
}

TEST(TrackResourceChecks, WrittenRecordsPassAndDamagedCopiesAreRefused)
{
    const TrackContentWriter::Image mesh = TrackContentWriter::WriteMesh(CoasterMesh());
    const TrackContentWriter::Image element = TrackContentWriter::WriteElement("LoopSet", 3);
    // Seven floats make one point, so these 14 are two points, and the second has position 1, 2,
    // 3.
    const TrackContentWriter::Image set = TrackContentWriter::WriteSplineSet({0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0.5f, 0, 0, 0});
    const TrackContentWriter::Image spline = TrackContentWriter::WriteSpline({{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}, {{0, 0, 3}, {0, 0, -1}, {0, 0, 0}}});
    {
        TrackTest::PlacedImage e(element), s(set), sp(spline);
        EXPECT_TRUE(CheckTrackElementData(e, e.Data()));
        EXPECT_STREQ(reinterpret_cast<const TrackElementRecord*>(e.Data())->splineSetName, "LoopSet");
        EXPECT_TRUE(CheckTrackSplineSetData(s, s.Data()));
        EXPECT_EQ(reinterpret_cast<const TrackSplineSetRecord*>(s.Data())->points[1].pos[2], 3.0f);
        // The type must be registered before Get can return it. It is unregistered at the end of
        // the block so that it does not stay registered for other tests.
        SplineResourceType::Register();
        ASSERT_TRUE(SplineResourceType::Get());
        EXPECT_TRUE(SplineResourceType::Get()->CheckData(sp, sp.Data()));
        EXPECT_EQ(reinterpret_cast<const SplineRes*>(sp.Data())->nodeCount, 2u);
        SplineResourceType::Unregister();
    }
    // Each damage in turn: a count past the block, a name pointer out of it, a text without its end.
    struct Damage
    {
        const char* what;
        uint32_t offset;
        uint32_t value;
    };
    // The written mesh has 4 bones, 6 parts and 2 elements, so every value here is larger than the
    // true count.
    const Damage damages[] = {{"bone count", 24, 5000}, {"part count", 28, 99}, {"element count", 32, 9},
                              {"too many bones", 24, 257}};
    for (const Damage& d : damages)
    {
        // A fresh copy each time, so a refusal can only come from this one damage.
        TrackTest::PlacedImage copy(mesh);
        std::memcpy(copy.Data() + d.offset, &d.value, 4);
        EXPECT_FALSE(CheckTrackMeshData(copy, copy.Data())) << d.what;
    }
    {
        TrackTest::PlacedImage copy(mesh);
        // Not null, but no address inside the block. Null would be a different case, which the
        // platform prefab allows.
        const uint64_t outside = 0x10;
        std::memcpy(copy.Data() + 40, &outside, 8);  // the mesh name
        EXPECT_FALSE(CheckTrackMeshData(copy, copy.Data()));
        // A second copy with its mesh name intact, so that the platform pointer alone causes the
        // refusal.
        TrackTest::PlacedImage platform(mesh);
        std::memcpy(platform.Data() + 48, &outside, 8);  // the platform prefab
        EXPECT_FALSE(CheckTrackMeshData(platform, platform.Data()));
    }
    {
        // The platform prefab is optional.
        TrackTest::PlacedImage copy(mesh);
        const uint64_t none = 0;
        std::memcpy(copy.Data() + 48, &none, 8);
        EXPECT_TRUE(CheckTrackMeshData(copy, copy.Data()));
    }
    {
        TrackTest::PlacedImage copy(mesh);
        const uint64_t none = 0;
        const TrackMeshRecord& r = *reinterpret_cast<const TrackMeshRecord*>(copy.Data());
        // The parts array is reached through the record's pointer, so the test does not depend on
        // where the writer put it. The start bone is required, while the end bone may be left out,
        // as in Sleepers.
        std::memcpy(const_cast<const char**>(&r.parts[0].startBone), &none, 8);  // a part without a start bone
        EXPECT_FALSE(CheckTrackMeshData(copy, copy.Data()));
    }
    {
        TrackTest::PlacedImage copy(set);
        // One more than the two points that were written.
        const uint32_t more = 3;
        std::memcpy(copy.Data() + 8, &more, 4);
        EXPECT_FALSE(CheckTrackSplineSetData(copy, copy.Data()));
    }
    {
        TrackTest::PlacedImage copy(element);
        // The name's terminator overwritten up to the block's end.
        std::memset(copy.Data() + 16, 'x', copy.Size() - 16);
        EXPECT_FALSE(CheckTrackElementData(copy, copy.Data()));
    }
}

TEST(TrackResourceChecks, TextFormsReportTheLineAtFault)
{
    Mesh mesh;
    std::string error;
    // The bone has one offset number where two are needed, and it stands on the second line.
    EXPECT_FALSE(TrackContentWriter::ParseMesh("name A\nbone B 1\n", mesh, error));
    EXPECT_NE(error.find("line 2"), std::string::npos);
    // In turn: a value that is no number, a number with two points, 2^32 which is one more than 32
    // bits hold, and one value where two are expected.
    for (const char* kept : {"kept=1,x", "kept=1.5.0,1", "kept=4294967296,1", "kept=1"})
    {
        error.clear();
        EXPECT_FALSE(TrackContentWriter::ParseMesh(std::string("name A\nbone B 0 0 ") + kept + "\n", mesh, error)) << kept;
        EXPECT_NE(error.find("line 2"), std::string::npos) << kept;
    }
    std::vector<float> points;
    // Three numbers, where a point needs seven.
    EXPECT_FALSE(TrackContentWriter::ParseSplineSet("point 1 2 3\n", points, error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
    std::vector<TrackContentWriter::SplineNode> nodes;
    // The comment line yields no node. The nine numbers of a node are three vectors, and these are
    // the same two nodes that the record test above writes.
    EXPECT_TRUE(TrackContentWriter::ParseSpline("# straight\nnode 0 0 0 0 0 0 0 0 1\nnode 0 0 3 0 0 -1 0 0 0\n", nodes, error));
    EXPECT_EQ(nodes.size(), 2u);
}
