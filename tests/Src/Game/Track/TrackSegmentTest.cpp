// Track segments: children per state, rebuilds replacing the segment, hull slices, support
// curvature, and sample counts that must give nothing (spacing 0, count factor 0, NaN, length 0).
#include "Src/Game/Track/TrackSegment.h"

#include <gtest/gtest.h>

#include "tests/Src/Game/Track/TrackHolderFakes.h"

#include <limits>

using namespace TrackTest;

TEST(TrackSegments, ChildrenPerState)
{
    struct Case
    {
        uint32_t state;
        // The expected number of queued children of each sort for a section in this state.
        size_t supports, physics, spatial;
    };
    // A 16 m straight: supports centred every 2 m (8), hulls between 5 samples every 4 m (4).
    const Case cases[] = {
        {kSectionCommitted, 8, 4, 4},
        {kSectionBeingRemoved, 0, 4, 0},
        {kSectionPreviewAdd, 0, 0, 4},
        {kSectionPreviewReplace, 0, 0, 4},
        {kSectionPreviewLooksReal, 8, 0, 4},
    };
    for (const Case& c : cases)
    {
        HolderFixture f;
        f.AddAndCommit();
        TrackSectionBaseRef s = StraightSection(0, 16);
        // Drops what adding the holder itself queued, so the counts and the token check below
        // cover only what the state change makes.
        f.world.queued.clear();
        f.holder->SetSectionState(*s, c.state, kNoEntity);
        EXPECT_EQ(f.world.CountQueued("TrackSegment"), 1u) << c.state;
        EXPECT_EQ(f.world.CountQueued("TubeSupport"), c.supports) << c.state;
        EXPECT_EQ(f.world.CountQueued("TrackSegmentPhysics"), c.physics) << c.state;
        EXPECT_EQ(f.world.CountQueued("TrackSegmentSpatial"), c.spatial) << c.state;
        for (const QueuedEntity& q : f.world.queued)
        {
            if (q.prefab == "TubeSupport" || q.prefab == "TrackSegmentPhysics" || q.prefab == "TrackSegmentSpatial")
            {
                // Children hang from the segment's entity, not from the holder's.
                EXPECT_EQ(q.parent, s->TrackSegmentEntity());
            }
            EXPECT_EQ(q.token, f.holder->GetToken());
        }
        for (const auto& support : f.world.supports)
            EXPECT_EQ(support.type, "SupportTube_01");
    }
}

TEST(TrackSegments, RebuildReplacesTheSegmentAndSlicesFollowTheProfile)
{
    HolderFixture f;
    f.AddAndCommit();
    TrackSectionBaseRef s = StraightSection(0, 8);
    f.holder->SetSectionState(*s, kSectionCommitted, kNoEntity);
    const EntityID first = s->TrackSegmentEntity();
    ASSERT_NE(first, kNoEntity);
    // Setting the state the section already has is not skipped: it builds a new segment, and the
    // old entity must be gone from the world.
    f.holder->SetSectionState(*s, kSectionCommitted, kNoEntity);
    EXPECT_NE(s->TrackSegmentEntity(), first);
    EXPECT_FALSE(f.world.live.count(first));
    EXPECT_TRUE(f.world.live.count(s->TrackSegmentEntity()));
    // One profile point: slices of two, the first in the earlier frame (2 m ahead of it).
    ASSERT_FALSE(f.world.hulls.empty());
    // The 8 m section is sampled at z = 0, 4 and 8. The first hull spans the first two samples,
    // and a profile point 2 m ahead of its frame lands at 0 + 2 = 2 and 4 + 2 = 6.
    const auto& slice = f.world.hulls[0].second;
    ASSERT_EQ(slice.size(), 2u);
    EXPECT_NEAR(slice[0].Z(), 2.0f, 1e-5f);
    EXPECT_NEAR(slice[1].Z(), 6.0f, 1e-5f);
    // Straight track has no bend.
    for (const auto& support : f.world.supports)
        EXPECT_NEAR(support.curvature.Y(), 0.0f, 1e-4f);
}

TEST(TrackSegments, SupportsOnACurveBendInwards)
{
    TrackManagersFixture base;
    FakeHolderWorld world(base.sections);
    ProfileMesh mesh;
    TrackMesh built;
    built.Build(mesh.record, base.services, nullptr, 1, DefaultTrackExtrusionParameters());
    // A quarter turn to the right (towards +x).
    JoinPointCurve curve(Point(0, 0, 0, 0), Point(10, 0, 10, 1.5707964f));
    curve.Build();
    // The index follows the part order in ProfileMesh, where the third part must be the support
    // part with a valid start bone.
    const TrackMeshPart& support = built.Parts()[2];
    TrackSegment::CreateTubeSupports(world, 5, 0, support, built.Bones()[support.startBone], curve);
    ASSERT_FALSE(world.supports.empty());
    // The middle support is used because both signs are clear there. For a circular arc the centre
    // would be (10, 0, 0) and the midpoint about (2.9, 0, 7.1), so inwards means +x and -z.
    const auto& mid = world.supports[world.supports.size() / 2];
    EXPECT_GT(mid.curvature.X(), 0.0f);  // towards the inside of the turn
    EXPECT_LT(mid.curvature.Z(), 0.0f);
}

TEST(TrackSegments, UnusableSampleCountsGiveNoChildren)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        float spacing, factor, length;
    };
    const Case cases[] = {
        {"spacing 0", 0.0f, 1.0f, 16.0f},
        {"count factor 0", 2.0f, 0.0f, 16.0f},
        {"NaN spacing", nan, 1.0f, 16.0f},
        {"length 0", 2.0f, 1.0f, 0.0f},
        {"one sample", 100.0f, 1.0f, 16.0f},  // centred: one frame
    };
    for (const Case& c : cases)
    {
        // An identity frame at the origin, so that only the spacing, the count factor and the
        // curve's length can decide how many samples there are.
        TrackMeshBone bone{};
        bone.frame.R = fVector3(1, 0, 0, 0);
        bone.frame.U = fVector3(0, 1, 0, 0);
        bone.frame.F = fVector3(0, 0, 1, 0);
        bone.frame.P = fVector3(0, 0, 0, 1);
        // The bone keeps these two floats as raw bits: the spacing first, then the count factor.
        bone.kept[0] = FloatBits(c.spacing);
        bone.kept[1] = FloatBits(c.factor);
        // Bit 0 of the flags asks for centred samples. Only the last case sets it, and with a
        // spacing of 100 m on 16 m of track it gets a single frame.
        bone.flags = std::string(c.what) == "one sample" ? 1u : 0u;
        TrackManagersFixture base;
        FakeHolderWorld world(base.sections);
        JoinPointCurve curve(Point(0, 0, 0, 0), Point(0, 0, c.length, 0));
        curve.Build();
        TrackMeshPart part;
        part.kind = 13;
        // One profile point is given, so a missing hull cannot be blamed on an empty profile.
        part.supportPoints = {fVector4(0, 0, 0, 1)};
        TrackSegment::CreateHulls(world, 5, 0, kSectionCommitted, part, bone, curve);
        EXPECT_TRUE(world.hulls.empty()) << c.what;
        // A hull needs two neighbouring frames, but a support needs only one, so the case with a
        // single frame is left out of the support check.
        if (std::string(c.what) != "one sample")
        {
            TrackSegment::CreateTubeSupports(world, 5, 0, part, bone, curve);
            EXPECT_TRUE(world.supports.empty()) << c.what;
        }
    }
}
