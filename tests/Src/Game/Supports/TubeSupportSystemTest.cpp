/*
 * Drives TubeSupportSystem directly, with a fake world and a height-function terrain instead of
 * managers and messages. A fixture queues the set's entity, then each test adds supports, changes
 * the terrain, blockers or transforms, and reports the change to the system. Volume changes and
 * removals only mark supports, so a test must run the rebuild passes before it reads the new
 * result, while a reported move is rebuilt within the call. Results are read from each support's
 * last build, its mesh and the system's counts. Supports sit at chosen x positions, so a change
 * box can cover one and miss another.
 */
#include "Src/Game/Supports/TubeSupportSystem.h"
#include "tests/Src/Game/Supports/SupportTestFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Game::Supports;

namespace
{
// Answers every set lookup with the one built set, whichever entity is asked for. Clearing loaded
// makes that set look as if it has not arrived yet.
class FakeTubeWorld final : public TubeSupportWorld
{
public:
    explicit FakeTubeWorld(const SupportSetContentWriter::Set& s) : bones(ParkBones()), built(s, &bones) {}
    static SupportTest::FakeBones ParkBones()
    {
        SupportTest::FakeBones b;
        SupportTest::AddParkLikeBones(b);
        return b;
    }
    EntityID CreateSupportSetEntity(const char* name) override
    {
        queued.push_back(name);
        // The size is read after the push, so the first queued set gets entity 901, well away from
        // the small ids the tests give their supports.
        return 900 + queued.size();
    }
    const RuntimeSupportSet* FindSupportSet(EntityID) override { return loaded ? &built.set : nullptr; }
    bool WorldTransform(EntityID entity, fTransformQ& out) override
    {
        auto it = transforms.find(entity);
        if (it == transforms.end())
            return false;
        out = it->second;
        return true;
    }
    // Must stay declared before built, whose construction reads these bones through a pointer.
    SupportTest::FakeBones bones;
    SupportTest::BuiltSet built;
    bool loaded = true;
    std::vector<std::string> queued;
    std::map<EntityID, fTransformQ> transforms;
};

const fQuaternion kTubeAlongX(0.0f, 0.70710677f, 0.0f, 0.70710677f);

struct TubeFixture
{
    // The requirement step queues the support set's entity before any support is added.
    TubeFixture() : world(SupportTest::ColumnOnlySet()), system(terrain, world) { system.FindOrCreateSupportSetEntry("SupportTube_01"); }
    bool Add(EntityID e, float x, float y, float z, std::string* errorOut = nullptr)
    {
        // The transform goes in before the support is added, since the add builds the support at
        // once and needs its place.
        world.transforms[e] = SupportTest::SupportAt(x, y, z, kTubeAlongX);
        std::string error;
        const bool ok = system.AddTubeSupport(e, "SupportTube_01", fVector3(0, 0, 0, 0), error);
        if (errorOut)
            *errorOut = error;
        return ok;
    }
    // Rebuild passes until nothing is marked (a support's own new nodes mark it once more).
    void Settle()
    {
        // The limit of ten passes makes supports that keep marking each other fail the check below
        // instead of hanging the test.
        for (int i = 0; i < 10 && system.HasDirty(); ++i)
            system.RebuildDirty();
        EXPECT_FALSE(system.HasDirty());
    }
    float FootY(EntityID e) const
    {
        // The first segment is the column, running from the tube down to its foot. With no record
        // or no segments the result is NaN, which fails any EXPECT_NEAR.
        const TubeSupportRecord* r = system.Find(e);
        return r && !r->last.segments.empty() ? r->last.segments[0].end.point.Y() : NAN;
    }
    // The system is constructed with terrain and world, so it is declared after both and destroyed
    // before them.
    SupportTest::FakeWorld terrain;
    FakeTubeWorld world;
    TubeSupportSystem system;
};

// The box is 200 high and 200 deep, so for these supports x alone decides what it covers.
BoundsTreeBox TubeBox(float x0, float x1)
{
    return {{x0, -100, -100, 0}, {x1, 100, 100, 0}};
}
} // namespace

TEST(TubeSupportSystemSets, AnUnloadedSetFailsUntilItLoads)
{
    TubeFixture f;
    f.world.loaded = false;
    std::string error;
    EXPECT_FALSE(f.Add(1, 0, 10, 0, &error));
    EXPECT_EQ(error, "Could not load support set 'SupportTube_01'");
    EXPECT_FALSE(f.Add(1, 0, 10, 0, &error));
    EXPECT_EQ(f.world.queued, std::vector<std::string>{"SupportTube_01"});  // queued once
    // A refused add leaves no record behind, so the same entity can be added again once the set is
    // there.
    EXPECT_EQ(f.system.RecordCount(), 0u);
    f.world.loaded = true;
    EXPECT_TRUE(f.Add(1, 0, 10, 0, &error));
    ASSERT_NE(f.system.Find(1), nullptr);
    EXPECT_TRUE(f.system.Find(1)->built);
    EXPECT_NEAR(f.FootY(1), 0.5f, 1e-3f);
}

TEST(TubeSupportSystemRebuilds, MovesAndVolumeChangesRebuildWhatTheyCover)
{
    TubeFixture f;
    ASSERT_TRUE(f.Add(1, 0, 10, 0));
    ASSERT_TRUE(f.Add(2, 50, 10, 0));
    // A move rebuilds at the new transform.
    f.system.OnTransformsChanged({{1, SupportTest::SupportAt(0, 12, 0, kTubeAlongX)}});
    // No rebuild pass has run here: the move itself brought the top to 12.
    EXPECT_FLOAT_EQ(f.system.Find(1)->last.segments[0].start.point.Y(), 12.0f);
    f.Settle();

    // Raising the ground alone rebuilds nothing; the system learns of it only through the volume
    // changes posted below.
    f.terrain.height = [](float, float) { return 1.0f; };
    struct Case
    {
        uint32_t kind, mask;
        bool rebuilds;
    };
    // Kind 1 rebuilds even with an empty mask. Kind 0 needs one of the bits 0x1, 0x20 or 0x200.
    const Case cases[] = {{1, 0, true}, {0, 0x1, true}, {0, 0x20, true}, {0, 0x200, true}, {0, 0x2, false}, {0, 0x10, false}};
    for (const Case& c : cases)
    {
        f.Settle();
        f.system.OnSpatialVolumeChanged(c.kind, c.mask, TubeBox(-1, 1));
        // Checked before settling, because settling clears the marks that this compares.
        EXPECT_EQ(f.system.HasDirty(), c.rebuilds) << c.kind << " " << c.mask;
        f.Settle();
    }
    // Ground at 1 plus the foot's lift of 0.5 gives 1.5.
    EXPECT_NEAR(f.FootY(1), 1.5f, 1e-3f);
    EXPECT_NEAR(f.FootY(2), 0.5f, 1e-3f);  // outside the changed box: not rebuilt
    f.system.OnSpatialVolumeChanged(1, 0, TubeBox(49, 51));
    f.Settle();
    EXPECT_NEAR(f.FootY(2), 1.5f, 1e-3f);
}

TEST(TubeSupportSystemMesh, InstanceBlocksEqualTheBuild)
{
    TubeFixture f;
    ASSERT_TRUE(f.Add(1, 0, 10, 0));
    const TubeSupportRecord& r = *f.system.Find(1);
    ASSERT_TRUE(r.mesh.piece.Get());
    const SupportBuild& b = r.last;
    const RuntimeSupportSet& set = f.world.built.set;
    const auto transforms = SupportMeshTransforms(b);
    // Segments come first with two transforms each, start then end, followed by one per model.
    // With two segments, segment 1 uses 2 and 3, and model 0 uses 4.
    ASSERT_EQ(transforms.size(), 2 * b.segments.size() + b.models.size());
    ASSERT_EQ(r.mesh.transforms.size(), 1u);
    EXPECT_EQ(r.mesh.Transforms(), transforms.size());
    size_t tubeBlocks = 0, modelBlocks = 0;
    for (const ExtrusionClientPiece::Block& kept : r.mesh.blocks)
    {
        const ExtrusionInstanceBlock& block = *kept.block;
        EXPECT_EQ(block.TransformBlock(), r.mesh.transforms[0].Get());
        ASSERT_GE(kept.part, 0);
        // The part number indexes tubes when pointMode is 0 and models otherwise, so it means
        // nothing without the mode.
        const auto& part = kept.pointMode == 0 ? set.tubes[size_t(kept.part)] : set.models[size_t(kept.part)];
        // The piece draws the block under its part's mesh entry, once per level.
        uint64_t levels = 0;
        for (const ExtrusionMeshInstances::Entry& e : r.mesh.piece->Entries())
            if (e.block.Get() == &block)
            {
                EXPECT_EQ(e.meshEntry.Get(), part.mesh.Get());
                ++levels;
            }
        // Three is the level count that FakeDrawnModels writes into its records.
        EXPECT_EQ(levels, 3u);
        if (kept.pointMode == 0)
        {
            ++tubeBlocks;
            // One run per segment, from its start frame to its end frame.
            for (uint64_t run = 0; run < block.RunCount(); ++run)
            {
                ASSERT_EQ(block.Runs()[run].sampleCount, 2u);
                const ExtrusionSample* samples = block.Runs()[run].firstSample;
                const uint64_t i = samples[0].transformIndex / 2;
                EXPECT_EQ(samples[0].transformIndex, 2 * i);
                EXPECT_EQ(samples[1].transformIndex, 2 * i + 1);
                ASSERT_LT(i, b.segments.size());
                EXPECT_EQ(b.segments[i].tube, kept.part);
                const SupportSegment& s = b.segments[i];
                const float len = std::sqrt(std::pow(s.end.point.X() - s.start.point.X(), 2.0f) +
                                            std::pow(s.end.point.Y() - s.start.point.Y(), 2.0f) +
                                            std::pow(s.end.point.Z() - s.start.point.Z(), 2.0f));
                EXPECT_FLOAT_EQ(samples[1].paramB, len);
                // The v coordinate grows by 1 for every 16 units of length, so a segment of length
                // 8 ends at 0.5.
                EXPECT_FLOAT_EQ(samples[1].v, len * 0.0625f);
                EXPECT_EQ(samples[0].colour, 0xFFFFFFFFu);
                // The matrices carry the frames: the start point in the fourth column.
                EXPECT_EQ(transforms[2 * i].m[7], s.start.point.Y());
                EXPECT_EQ(transforms[2 * i + 1].m[7], s.end.point.Y());
            }
        }
        else
        {
            ++modelBlocks;
            ASSERT_EQ(block.RunCount(), 1u);
            for (uint64_t k = 0; k < block.SampleCount(); ++k)
            {
                const uint64_t t = block.Runs()[0].firstSample[k].transformIndex;
                // This must hold before the subtraction below, which is unsigned and would wrap to
                // a huge index.
                ASSERT_GE(t, 2 * b.segments.size());
                const SupportModelPlacement& m = b.models[t - 2 * b.segments.size()];
                EXPECT_EQ(m.model, kept.part);
                EXPECT_EQ(transforms[t].m[3], m.position.X());
            }
        }
    }
    EXPECT_EQ(tubeBlocks, 2u);   // column and foundation
    EXPECT_EQ(modelBlocks, 2u);  // footer and the nodes' caps
}

TEST(TubeSupportSystemRebuilds, RemovalRebuildsNeighboursWithoutTheirBraces)
{
    TubeFixture f;
    ASSERT_TRUE(f.Add(1, 0, 10, 0));
    ASSERT_TRUE(f.Add(2, 3, 10, 0));
    f.Settle();
    const int32_t brace = f.world.built.Tube("BraceTube");
    auto braces = [&](EntityID e) {
        int n = 0;
        for (const SupportSegment& s : f.system.Find(e)->last.segments)
            n += s.tube == brace;
        return n;
    };
    // Supports 3 apart brace each other, and each one's build holds three brace segments, hence
    // six in the total.
    EXPECT_EQ(braces(1), 3);
    EXPECT_EQ(braces(2), 3);
    EXPECT_EQ(f.system.Counts().braces, 6u);
    f.system.RemoveTubeSupport(2);
    // Removing support 2 marks its neighbour, whose build still holds braces towards it until the
    // next pass.
    EXPECT_TRUE(f.system.HasDirty());
    f.Settle();
    EXPECT_EQ(braces(1), 0);
    const TubeSupportCounts c = f.system.Counts();
    EXPECT_EQ(c.built, 1u);
    // Support 1 keeps its own three brace nodes although nothing is left to brace against.
    EXPECT_EQ(c.braceNodes, 3u);
    EXPECT_EQ(f.system.SupportBounds().UsedCount(), 1u);
}

TEST(TubeSupportSystemRebuilds, FailedSupportsKeepTheirBoxAndRetry)
{
    TubeFixture f;
    // The capsule crosses x = 0 at height 5, midway between the tube at 10 and the ground, so it
    // stands in the column's way.
    f.terrain.blockers.push_back({fVector3(0, 5, -1, 0), fVector3(0, 5, 1, 0), 0.2f, 0x1});
    // The add succeeds even though the build fails: the record stays, unbuilt and without a mesh,
    // ready for a retry.
    ASSERT_TRUE(f.Add(1, 0, 10, 0));
    EXPECT_FALSE(f.system.Find(1)->built);
    EXPECT_FALSE(f.system.Find(1)->mesh.piece.Get());
    EXPECT_EQ(f.system.Counts().failed, 1u);
    f.terrain.blockers.clear();
    // The change is found through the box the failed support kept, so clearing the blocker and
    // reporting it is enough to get a build.
    f.system.OnSpatialVolumeChanged(0, 0x1, TubeBox(-1, 1));
    f.system.RebuildDirty();
    EXPECT_TRUE(f.system.Find(1)->built);
}
