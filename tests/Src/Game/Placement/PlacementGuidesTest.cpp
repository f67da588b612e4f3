// The grid drawing and the vertical line: the messages the scene graph receives, the cells a
// region covers against a brute-force count, and a line drawer released with messages in flight.
#include "Src/Game/Placement/PlacementGuides.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "scripting/game/PlacementMaths.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Game::PlacementLib;
namespace M = Game::PlacementLib::Maths;

namespace
{
// What the render side's receiver saw of one message, read at delivery (the line vector too).
struct Seen
{
    uint32_t command;
    int32_t drawingID;
    float position[3];
    float height;
    int32_t cellsX, cellsZ;
    float line[4];
    uint64_t lineCount;
};

class GuidesFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        messaging.Init();
        receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
            {
                const auto* g = static_cast<const GridMessage*>(m);
                Seen s{g->command, g->drawingID, {g->position[0], g->position[1], g->position[2]}, g->height, g->cellsX,
                       g->cellsZ, {0, 0, 0, 0}, g->lineCount};
                if (g->lineVectors)
                    for (int i = 0; i < 4; ++i)
                        s.line[i] = g->lineVectors[i];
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
    Messaging::Queue& Queue()
    {
        return messaging.GetQueue(messaging.FindType(GridMessage::kCode)->typeIndex);
    }
    void Deliver() { Queue().DeliverImmediately(); }

    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    GridMessageChannel channel{&messaging};
    Messaging::MessageReceiver* receiver = nullptr;
    std::vector<Seen> seen;
};

// Cells along one grid axis that a segment [lo, hi] touches, counted cell by cell.
int32_t BruteForceCells(float lo, float hi, float cell)
{
    int32_t count = 0;
    for (int32_t k = -4000; k < 4000; ++k)
    {
        const float a = float(k) * cell, b = float(k + 1) * cell;
        if (b > lo && a < hi)
            ++count;
    }
    return count;
}
} // namespace

TEST_F(GuidesFixture, ADrawScopeStartsUpdatesAndStopsOnlyInItsStates)
{
    auto* scope = new LocalGridDrawScope(&channel);
    scope->AddRef();
    LocalGrid grid;
    grid.cellSize = fVector4(1.0f, 1.0f, 1.0f, 0.0f);
    scope->SetLocalGrid(grid);
    scope->SetRegion(fTransformQ{fQuaternion::Identity(), M::V3(0.5f, 3.0f, 0.5f)}, 0.5f, 0.5f);
    scope->SetGroundLevel(1.0f);
    scope->UpdateDrawing();  // not drawing: nothing
    scope->StopDrawing();
    scope->StartDrawing();
    scope->StartDrawing();  // drawing already: nothing
    scope->SetRegion(fTransformQ{fQuaternion::Identity(), M::V3(1.0f, 3.0f, 0.5f)}, 0.5f, 0.5f);
    scope->UpdateDrawing();
    scope->Release();  // still drawing: the stop goes out
    Deliver();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].command, kGridCommand_StartGrid);
    EXPECT_EQ(seen[0].cellsX, 1);  // inside one cell
    EXPECT_EQ(seen[0].cellsZ, 1);
    EXPECT_FLOAT_EQ(seen[0].position[1], 1.0f);
    EXPECT_FLOAT_EQ(seen[0].height, 2.0f);
    EXPECT_EQ(seen[1].command, kGridCommand_UpdateGrid);
    EXPECT_EQ(seen[1].cellsX, 2);  // straddles x = 1
    EXPECT_EQ(seen[1].cellsZ, 1);
    EXPECT_EQ(seen[1].drawingID, seen[0].drawingID);
    EXPECT_EQ(seen[2].command, kGridCommand_Stop);
    EXPECT_EQ(seen[2].drawingID, seen[0].drawingID);
}

TEST_F(GuidesFixture, DrawScopesSendTheBruteForceCellCountOfRandomRegions)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-30.0f, 30.0f), cell(0.5f, 3.0f), extent(0.0f, 12.0f), yaw(-3.0f, 3.0f);
    auto* scope = new LocalGridDrawScope(&channel);
    scope->AddRef();
    for (int i = 0; i < 500; ++i)
    {
        LocalGrid grid;
        grid.cellSize = fVector4(cell(rng), cell(rng), cell(rng), 0.0f);
        grid.origin = fVector4(pos(rng), 0.0f, pos(rng), 0.0f);
        grid.SetYRotation(yaw(rng));
        const fTransformQ region{M::YawQuaternion(yaw(rng)), M::V3(pos(rng), 2.0f, pos(rng))};
        const float sx = extent(rng), sz = extent(rng);
        scope->SetLocalGrid(grid);
        scope->SetRegion(region, sx, sz);
        const GridDrawing d = scope->ComputeDrawing();
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (float a : {-0.5f, 0.5f})
            for (float b : {-0.5f, 0.5f})
            {
                const fVector3 g = grid.ToGridSpace(M::Add(M::Rotate(region.orientation, M::V3(a * sx, 0, b * sz)), region.position));
                for (int k = 0; k < 3; ++k)
                {
                    lo[k] = std::min(lo[k], g[k]);
                    hi[k] = std::max(hi[k], g[k]);
                }
            }
        ASSERT_EQ(d.cellsX, BruteForceCells(lo[0], hi[0], grid.cellSize[0])) << i;
        ASSERT_EQ(d.cellsZ, BruteForceCells(lo[2], hi[2], grid.cellSize[2])) << i;
    }
    scope->Release();
}

TEST_F(GuidesFixture, ALineDrawerReleasedWithMessagesInFlightLeavesItsVectorToThem)
{
    auto* drawer = new VerticalLineDrawer(&channel);
    drawer->AddRef();
    drawer->UpdateDrawing();  // not drawing: nothing
    drawer->StartDrawing(M::V3(1, 5, 2), 4.0f, 0.1f);
    drawer->SetTopPositionAndHeight(M::V3(1, 6, 2), 3.0f);
    drawer->UpdateDrawing();
    EXPECT_EQ(drawer->LineVectorReferences(), 3);  // the drawer's and two messages'
    drawer->Release();  // stop posted; the vector lives on in the two line messages
    Deliver();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].command, kGridCommand_StartLine);
    // Both line messages read the vector as it is at delivery.
    EXPECT_FLOAT_EQ(seen[0].line[0], -3.0f);
    EXPECT_FLOAT_EQ(seen[1].line[0], -3.0f);
    EXPECT_EQ(seen[1].command, kGridCommand_UpdateLine);
    EXPECT_EQ(seen[1].lineCount, 1u);
    EXPECT_FLOAT_EQ(seen[1].position[1], 6.0f);
    EXPECT_EQ(seen[2].command, kGridCommand_Stop);
    EXPECT_EQ(seen[2].drawingID, seen[0].drawingID);
}

TEST_F(GuidesFixture, DrawingIdsComeFromTheSceneGraphCounterOnePerStart)
{
    auto* a = new VerticalLineDrawer(&channel);
    a->AddRef();
    a->StartDrawing(M::V3(0, 0, 0), 1.0f, 1.0f);
    a->StopDrawing();
    a->StopDrawing();  // not drawing: nothing
    a->StartDrawing(M::V3(0, 0, 0), 1.0f, 1.0f);
    EXPECT_EQ(a->DrawingID(), 1);
    a->StopDrawing();
    a->Release();  // not drawing: no stop
    Deliver();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].drawingID, 0);
    EXPECT_EQ(seen[2].drawingID, 1);
}

namespace
{
// The grid owner's three grid commands: consecutive ids, the arrays passed through as they are,
// an update carrying one value with the shared (0, 0, 0, 1), and a remove at the identity.
TEST_F(GuidesFixture, GridCommandsCarryTheirIdsArraysAndOneValueUpdates)
{
    const float p1[8] = {0, 0, 0, 1, 0, 0, 0, 1}, p2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    fTransformQ t{fQuaternion(0.0f, 0.6f, 0.0f, 0.8f), fVector3(10.0f, 2.0f, -3.0f)};
    const int32_t first = channel.AddGrid(t, 0.5f, p1, p2, 2);
    const int32_t second = channel.AddGrid(t, 0.5f, p1, p2, 2);
    EXPECT_EQ(second, first + 1);
    const float value[4] = {9, 8, 7, 6};
    channel.UpdateGrid(first, t, 0.25f, value);
    channel.SendGridMessage(second);
    Deliver();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].command, uint32_t(kGridCommand_StartLine));
    EXPECT_EQ(seen[0].drawingID, first);
    EXPECT_EQ(seen[0].lineCount, 2u);
    EXPECT_EQ(seen[0].line[0], 1.0f);
    EXPECT_EQ(seen[0].position[0], 10.0f);
    EXPECT_EQ(seen[2].command, uint32_t(kGridCommand_UpdateLine));
    EXPECT_EQ(seen[2].drawingID, first);
    EXPECT_EQ(seen[2].lineCount, 1u);
    EXPECT_EQ(seen[2].line[3], 6.0f);
    EXPECT_EQ(seen[3].command, uint32_t(kGridCommand_Stop));
    EXPECT_EQ(seen[3].drawingID, second);
    EXPECT_EQ(seen[3].position[0], 0.0f);
}
} // namespace

// A grid axis without a lattice covers no cells and leaves the centre a number.
TEST_F(GuidesFixture, AnAxisWithoutALatticeCoversNoCells)
{
    for (const float bad : {0.0f, -2.0f})
    {
        auto* scope = new LocalGridDrawScope(&channel);
        scope->AddRef();
        LocalGrid grid;
        grid.cellSize = fVector4(bad, 1.0f, 1.0f, 0.0f);
        scope->SetLocalGrid(grid);
        scope->SetRegion(fTransformQ{fQuaternion::Identity(), M::V3(0.5f, 0.0f, 0.5f)}, 3.0f, 3.0f);
        const GridDrawing drawing = scope->ComputeDrawing();
        EXPECT_EQ(drawing.cellsX, 0);
        EXPECT_EQ(drawing.cellsZ, 3);  // z from -1 to 2
        EXPECT_FLOAT_EQ(drawing.position[0], 0.5f);
        scope->Release();
    }
}
