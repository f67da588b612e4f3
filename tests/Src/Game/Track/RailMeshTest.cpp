// Rail render geometry from a fixture mesh: frames per used bone, repeated and strip instance
// counts per mask, and the counts that must not run out of range (spacing 0, count factor 0, a
// non-finite length, an end bone with fewer frames than the start bone).
#include "Src/Game/Track/RailMesh.h"
#include "Src/Game/Track/TrackResourceRecords.h"

#include <gtest/gtest.h>

#include "tests/Src/Game/Track/TrackManagerFakes.h"

#include <cstring>
#include <limits>

using namespace TrackTest;

namespace
{
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Bones: Centre (spacing 1, factor 1), Side (centred, spacing 2, factor 1), Spare (unused).
// Parts: Rails (strip), Sleeper (repeated kind 0), Cap (kind 9, near cap only), Hull (profile),
// Bridge (kind 0 from Centre to Side), Link (strip from Centre to Side).
struct RailMeshFixture
{
    explicit RailMeshFixture(float centreSpacing = 1.0f, float centreFactor = 1.0f)
    {
        bones[0] = TrackMeshBoneRecord{"Centre", nullptr, nullptr, {0, 0}, {Bits(centreSpacing), Bits(centreFactor)}, 0, 0};
        bones[1] = TrackMeshBoneRecord{"Side", nullptr, nullptr, {1, 0}, {Bits(2.0f), Bits(1.0f)}, 1, 0};
        bones[2] = TrackMeshBoneRecord{"Spare", nullptr, nullptr, {0, 0}, {Bits(1.0f), Bits(1.0f)}, 0, 0};
        parts[0] = TrackMeshPartRecord{"Rails", "RailStrip", 1, Bits(1.0f), "Centre", nullptr};
        parts[1] = TrackMeshPartRecord{"Sleeper", "Sleeper", 0, Bits(1.0f), "Centre", nullptr};
        parts[2] = TrackMeshPartRecord{"Cap", "Cap", 9, Bits(1.0f), "Side", nullptr};
        parts[3] = TrackMeshPartRecord{"Hull", "Hull", 13, 0, "Centre", nullptr};
        parts[4] = TrackMeshPartRecord{"Bridge", "Bridge", 0, Bits(1.0f), "Centre", "Side"};
        parts[5] = TrackMeshPartRecord{"Link", "Link", 1, Bits(1.0f), "Centre", "Side"};
        common[0] = "Rails";
        common[1] = "Sleeper";
        common[2] = "Hull";
        cap[0] = "Cap";
        bridge[0] = "Bridge";
        bridge[1] = "Link";
        elements[0] = TrackMeshElementRecord{"Default", {common, 3}, {{nullptr, 0}, {cap, 1}, {nullptr, 0}, {cap, 1}}};
        elements[1] = TrackMeshElementRecord{"Bridged", {bridge, 2}, {}};
        elements[2] = TrackMeshElementRecord{"Empty", {nullptr, 0}, {}};
        record = TrackMeshRecord{bones, parts, elements, 3, 6, 3, 0, "Coaster", nullptr};
        mesh.Build(record, services, nullptr, 1, Game::TrackLib::DefaultTrackExtrusionParameters());
    }
    FakeServices services;
    TrackMeshBoneRecord bones[3];
    TrackMeshPartRecord parts[6];
    const char* common[3];
    const char* cap[1];
    const char* bridge[2];
    TrackMeshElementRecord elements[3];
    TrackMeshRecord record;
    TrackMesh mesh;
};

JoinPointCurve Straight(float length)
{
    JoinPointCurve c(Point(0, 0, 0, 0), Point(0, 0, length, 0));
    c.Build();
    return c;
}

// Every record reads a frame inside the block and inside one of its part's two bones.
void ExpectInRange(const RailMeshSet& set, const TrackMesh& mesh)
{
    for (const RailPartInstances& p : set.parts)
    {
        const TrackMeshPart& part = mesh.Parts()[p.part];
        const RailMeshElement& a = set.elements[part.startBone];
        const RailMeshElement& b = set.elements[part.endBone];
        for (const RailInstanceRecord& r : p.records)
        {
            ASSERT_LT(r.frame, set.frames.size());
            const bool inA = r.frame >= a.firstFrame && r.frame < a.firstFrame + a.frameCount;
            const bool inB = r.frame >= b.firstFrame && r.frame < b.firstFrame + b.frameCount;
            EXPECT_TRUE(inA || inB) << p.part << " " << r.frame;
        }
    }
}
} // namespace

TEST(RailMeshGeometry, FramesInstancesAndQuadsPerMask)
{
    RailMeshFixture f;
    const JoinPointCurve curve = Straight(10.0f);
    RailMeshColours colours;
    struct Case
    {
        const char* group;
        bool capNear, capFar;
        uint32_t centreFrames, sideFrames;
        std::vector<std::pair<uint32_t, size_t>> parts;  // part, records
    };
    const Case cases[] = {
        // 11 frames at k / 10 on the centre: 10 quads and 11 sleepers; the profile is never drawn.
        {"Default", false, false, 11, 0, {{0, 20}, {1, 11}}},
        // The near cap adds the side bone's 5 centred frames and one cap.
        {"Default", true, false, 11, 5, {{0, 20}, {1, 11}, {2, 1}}},
        {"Default", true, true, 11, 5, {{0, 20}, {1, 11}, {2, 1}}},
        {"Default", false, true, 11, 0, {{0, 20}, {1, 11}}},
        // Between bones of 11 and 5 frames: laid out by the 5, so 5 bridges and 4 quads.
        {"Bridged", false, false, 11, 5, {{4, 5}, {5, 8}}},
        {"Empty", false, false, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        RailMeshSet set;
        RailMesh::Build(set, curve, f.mesh, colours, fStringA(c.group), c.capNear, c.capFar);
        ASSERT_EQ(set.elements.size(), 3u);
        EXPECT_EQ(set.elements[0].frameCount, c.centreFrames) << c.group;
        EXPECT_EQ(set.elements[1].frameCount, c.sideFrames) << c.group;
        EXPECT_EQ(set.elements[2].frameCount, 0u);
        EXPECT_EQ(set.frames.size(), size_t(c.centreFrames + c.sideFrames));
        ASSERT_EQ(set.parts.size(), c.parts.size()) << c.group;
        for (size_t i = 0; i < c.parts.size(); ++i)
        {
            EXPECT_EQ(set.parts[i].part, c.parts[i].first);
            EXPECT_EQ(set.parts[i].records.size(), c.parts[i].second) << c.group << " part " << c.parts[i].first;
        }
        ExpectInRange(set, f.mesh);
    }
}

TEST(RailMeshGeometry, RecordsCarryFramesTexturesAndColours)
{
    RailMeshFixture f;
    const JoinPointCurve curve = Straight(10.0f);
    RailMeshColours colours;
    colours.ramp[0] = 0.0f;
    colours.ramp[1] = 1.0f;
    colours.colour[0] = fVector4(1, 0, 0, 1);
    colours.colour[1] = fVector4(0, 0, 1, 1);
    RailMeshSet set;
    RailMesh::Build(set, curve, f.mesh, colours, fStringA("Default"), false, false);
    const RailPartInstances& strip = set.parts[0];
    // Quad 1 joins frames 0 and 1; the second record's s is 1.
    EXPECT_EQ(strip.records[0].frame, 0u);
    EXPECT_EQ(strip.records[1].frame, 1u);
    EXPECT_EQ(strip.records[1].s, 1.0f);
    EXPECT_FLOAT_EQ(strip.records[1].u, 0.1f);
    EXPECT_EQ(strip.records[0].colour, 0xFFFF0000u);
    const RailPartInstances& sleepers = set.parts[1];
    EXPECT_EQ(sleepers.records[10].frame, 10u);
    EXPECT_FLOAT_EQ(sleepers.records[5].s, 0.5f);
    EXPECT_EQ(sleepers.records[10].colour, 0xFF0000FFu);
    // The block's matrix rows: frame 10 sits at z = 10.
    float m[12];
    set.FrameMatrix(10, m);
    EXPECT_NEAR(m[11], 10.0f, 1e-4f);
    EXPECT_NEAR(m[2 * 4 + 2], 1.0f, 1e-5f);  // forward.z
}

TEST(RailMeshGeometry, UnusableCountsGiveNoFramesAndNothingOutOfRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        float spacing, factor, length;
    };
    const Case cases[] = {
        {"spacing 0", 0.0f, 1.0f, 10.0f},
        {"count factor 0", 1.0f, 0.0f, 10.0f},
        {"NaN spacing", nan, 1.0f, 10.0f},
        {"length 0", 1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        RailMeshFixture f(c.spacing, c.factor);
        const JoinPointCurve curve = Straight(c.length);
        for (const char* group : {"Default", "Bridged"})
        {
            RailMeshSet set;
            RailMesh::Build(set, curve, f.mesh, RailMeshColours(), fStringA(group), true, true);
            EXPECT_EQ(set.elements[0].frameCount, 0u) << c.what;
            for (const RailPartInstances& p : set.parts)
                if (f.mesh.Parts()[p.part].startBone == 0)
                {
                    EXPECT_TRUE(p.records.empty()) << c.what << " part " << p.part;
                }
            ExpectInRange(set, f.mesh);
        }
    }
}
