// The rails' render side of a game world: a mesh set reaches the extrusion stand-in with the rail
// mesh's frames and records field for field, a part per mesh entry; height grids go out as grid
// messages whose arrays outlive the grid's removal until the message is delivered, and a grid
// built again stops the one before.
#include "render/views/GridMessage.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/RailMesh.h"
#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Track/TrackMesh.h"
#include "Src/Game/Track/TrackResourceRecords.h"
#include "Src/Game/World/GameRailRenderSide.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Track/TrackHolderFakes.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Game::TrackLib;

namespace
{
// One bone every metre; rails as a strip, sleepers repeated, a cap at the near end only.
struct RailRenderMesh
{
    RailRenderMesh()
    {
        bones[0] = TrackMeshBoneRecord{"Centre", nullptr, nullptr, {0, 0}, {TrackTest::FloatBits(1.0f), TrackTest::FloatBits(1.0f)}, 0, 0};
        parts[0] = TrackMeshPartRecord{"Rails", "RailStrip", 1, TrackTest::FloatBits(1.0f), "Centre", nullptr};
        parts[1] = TrackMeshPartRecord{"Sleeper", "Sleeper", 0, TrackTest::FloatBits(1.0f), "Centre", nullptr};
        parts[2] = TrackMeshPartRecord{"Cap", "Cap", 9, TrackTest::FloatBits(1.0f), "Centre", nullptr};
        common[0] = "Rails";
        common[1] = "Sleeper";
        cap[0] = "Cap";
        elements[0] = TrackMeshElementRecord{"Default", {common, 2}, {{nullptr, 0}, {cap, 1}, {nullptr, 0}, {cap, 1}}};
        record = TrackMeshRecord{bones, parts, elements, 1, 3, 1, 0, "Coaster", nullptr};
        mesh.Build(record, services, nullptr, 1, DefaultTrackExtrusionParameters());
    }
    TrackTest::FakeServices services;
    TrackMeshBoneRecord bones[1];
    TrackMeshPartRecord parts[3];
    const char* common[2];
    const char* cap[1];
    TrackMeshElementRecord elements[1];
    TrackMeshRecord record;
    TrackMesh mesh;
};

// What the scene graph's receiver read of each grid message at delivery, the first point included.
struct SeenGrid
{
    uint32_t command;
    int32_t drawingID;
    uint64_t count;
    float firstPoint[4];
    float position[3];
};

class GameRailRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        messaging.Init();
        receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
            {
                const auto* g = static_cast<const GridMessage*>(m);
                SeenGrid s{g->command, g->drawingID, g->lineCount, {0, 0, 0, 0}, {g->position[0], g->position[1], g->position[2]}};
                if (g->lineRotation && g->lineCount)
                    std::memcpy(s.firstPoint, g->lineRotation, sizeof(s.firstPoint));
                seen.push_back(s);
            }
        });
        Queue().AddReceiver(&receiver, Messaging::ReceiverKind::Any);
    }
    void TearDown() override
    {
        Queue().RemoveReceiver(&receiver);
        receiver->Release();
    }
    Messaging::Queue& Queue() { return messaging.GetQueue(messaging.FindType(GridMessage::kCode)->typeIndex); }
    void Deliver() { Queue().DeliverImmediately(); }

    static JoinPointCurve Straight(float length)
    {
        JoinPointCurve c(TrackTest::Point(0, 0, 0, 0), TrackTest::Point(0, 0, length, 0));
        c.Build();
        return c;
    }
    // The rail is placed 5 m up: grid points carry the shown transform.
    static fTransformQ Raised(EntityID)
    {
        fTransformQ t;
        t.orientation = fQuaternion::Identity();
        t.position = fVector3(0.0f, 5.0f, 0.0f, 0.0f);
        return t;
    }

    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    Messaging::MessageReceiver* receiver = nullptr;
    std::vector<SeenGrid> seen;
};
} // namespace

TEST_F(GameRailRender, MeshSetsReachTheTracksExtrusionManagerRecordForRecord)
{
    RailRenderMesh f;
    GridMessageChannel grids(&messaging);
    GameRailRenderSide side(&grids, &Raised, nullptr);
    const JoinPointCurve curve = Straight(10.0f);
    const fVector4 red(1, 0, 0, 1), blue(0, 0, 1, 1);
    struct Case
    {
        bool capNear, capFar;
        uint32_t caps;
    };
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 1}, Case{true, true, 2}})
    {
        ExtrusionClientPiece piece;
        side.BuildMeshSet(7, curve, &f.mesh, red, blue, fStringA("Default"), c.capNear, c.capFar, piece);
        ASSERT_TRUE(piece.piece);
        EXPECT_EQ(side.CapCount(7), c.caps);
        RailMeshColours colours;
        colours.ramp[1] = 1.0f;
        colours.colour[0] = red;
        colours.colour[1] = blue;
        RailMeshSet expected;
        RailMesh::Build(expected, curve, f.mesh, colours, fStringA("Default"), c.capNear, c.capFar);
        ASSERT_EQ(piece.blocks.size(), expected.parts.size());
        ASSERT_EQ(piece.transforms.size(), 1u);
        const ExtrusionTransformBlock& frames = *piece.transforms[0];
        ASSERT_EQ(frames.Count(), expected.frames.size());
        // The curve's frames are in the track's frame: they are drawn where the track stands, 5 m
        // up (the track's manager draws at the identity).
        for (uint32_t i = 0; i < frames.Count(); ++i)
        {
            float m[12];
            expected.FrameMatrix(i, m);
            m[7] += 5.0f;
            for (int k = 0; k < 12; ++k)
                EXPECT_FLOAT_EQ(frames.Transforms()[i].m[k], m[k]) << i << " " << k;
        }
        for (size_t p = 0; p < expected.parts.size(); ++p)
        {
            const RailPartInstances& want = expected.parts[p];
            const ExtrusionClientPiece::Block& kept = piece.blocks[p];
            EXPECT_EQ(kept.part, int32_t(want.part));
            EXPECT_EQ(kept.pointMode, want.strip ? 0 : 1);
            // Drawn once per level under an entry of the track's manager for the part's model, in
            // the rail's mode.
            const TrackMeshPart& part = f.mesh.Parts()[want.part];
            ASSERT_TRUE(part.mesh);
            uint64_t levels = 0;
            for (const ExtrusionMeshInstances::Entry& e : piece.piece->Entries())
                if (e.block.Get() == kept.block.Get())
                {
                    EXPECT_EQ(e.meshEntry->MeshResource(), part.mesh->MeshResource());
                    EXPECT_EQ(e.meshEntry->PointMode(), want.strip ? 0 : 1);
                    ++levels;
                }
            EXPECT_EQ(levels, 3u);
            const ExtrusionInstanceBlock& block = *kept.block;
            EXPECT_EQ(block.TransformBlock(), &frames);
            ASSERT_EQ(block.RunCount(), 1u);
            ASSERT_EQ(block.SampleCount(), want.records.size());
            for (size_t r = 0; r < want.records.size(); ++r)
            {
                const ExtrusionSample& got = block.Runs()[0].firstSample[r];
                EXPECT_EQ(got.transformIndex, want.records[r].frame);
                EXPECT_EQ(got.v, want.records[r].u);
                EXPECT_EQ(got.paramA, want.records[r].v);
                EXPECT_EQ(got.paramB, want.records[r].s);
                EXPECT_EQ(got.colour, want.records[r].colour);
            }
        }
        piece.Clear();
    }
    // Without a track mesh there is nothing to draw; the caps are still known.
    ExtrusionClientPiece none;
    side.BuildMeshSet(8, curve, nullptr, red, blue, fStringA("Default"), true, false, none);
    EXPECT_FALSE(none.piece);
    EXPECT_EQ(side.CapCount(8), 1u);
}

TEST_F(GameRailRender, HeightGridsOutliveTheirRemovalUntilDeliveredAndARebuildStopsTheLastOne)
{
    GridMessageChannel grids(&messaging);
    GameRailRenderSide side(&grids, &Raised, nullptr);
    const JoinPointCurve curve = Straight(10.0f);
    RailRecord rail(7);
    rail.curve = &curve;
    side.BuildHeightGrid(7, rail, RailGridKind::OwnCurve);
    ASSERT_TRUE(side.HasHeightGrid(7));
    // Removed before the scene graph saw it: the message still reads the grid's points.
    side.RemoveHeightGrid(7);
    EXPECT_FALSE(side.HasHeightGrid(7));
    Deliver();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].command, uint32_t(kGridCommand_StartLine));
    EXPECT_EQ(seen[0].count, 4u);  // 10 m at 4 m: points at 0, 1/3, 2/3 and 1 of the rail
    EXPECT_EQ(seen[0].firstPoint[1], 5.0f);
    // Placed once: the grid's own transform adds nothing to its placed points.
    EXPECT_EQ(seen[0].position[1], 0.0f);
    EXPECT_EQ(seen[1].command, uint32_t(kGridCommand_Stop));
    EXPECT_EQ(seen[1].drawingID, seen[0].drawingID);

    seen.clear();
    side.BuildHeightGrid(7, rail, RailGridKind::OwnCurve);
    side.BuildHeightGrid(7, rail, RailGridKind::OwnCurve);
    side.BuildHeightGrid(9, rail, RailGridKind::None);
    Deliver();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].command, uint32_t(kGridCommand_Stop));
    EXPECT_EQ(seen[1].drawingID, seen[0].drawingID);
    EXPECT_NE(seen[2].drawingID, seen[0].drawingID);
    EXPECT_EQ(side.HeightGridCount(), 1u);
    EXPECT_FALSE(side.HasHeightGrid(9));
}
