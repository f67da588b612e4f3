// api.placement as tables of calls: ids that match nothing give no value, the load's pending
// parts, the two guides' grid messages as the world's queue delivers them (a guide collected while
// drawing removes its drawing), and the preview methods reaching a recording operation.
#include "Src/Game/Placement/PreviewableMoveOperation.h"
#include "Src/Game/Script/PlacementAPI.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/views/GridMessage.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Keeps every call it gets, as text.
class RecordingMoveOperation final : public Game::PlacementLib::PreviewableMoveOperation
{
public:
    // These overrides log nothing, so the calls list compared at the end holds only what the
    // preview methods below receive.
    void Do(Kestro::Undo::CompletionView) override {}
    void Undo(Kestro::Undo::CompletionView) override {}
    void Preview(Kestro::Undo::CompletionView) override {}
    void CancelPreview(Kestro::Undo::CompletionView) override {}
    void CommitPreview(Kestro::Undo::CompletionView) override {}
    Kestro::Undo::CommitCheck CanCommitPreview() override { return Kestro::Undo::CommitCheck::Yes; }
    void UpdatePreviewTransform(const fTransformQ& t) override
    {
        // Only the first position component and the fourth orientation component are kept.
        // std::to_string writes six decimals, so the identity transform reads "transform 0.000000
        // 1.000000".
        calls.push_back("transform " + std::to_string(t.position[0]) + " " + std::to_string(t.orientation[3]));
    }
    void UpdatePreviewPosition(const fVector3& p) override
    {
        calls.push_back("position " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]));
    }
    void RotatePreviewAroundY(float angle) override { calls.push_back("rotate " + std::to_string(angle)); }
    void UpdateIsGrounded(bool grounded) override { calls.push_back(grounded ? "grounded" : "not grounded"); }
    // In call order; the test compares the whole list, so an extra, missing or reordered call
    // fails it.
    std::vector<std::string> calls;
};

// The fields of one grid message, copied while its batch is being delivered, so the checks
// afterwards do not depend on how long the message or its line data live.
struct SeenGrid
{
    uint32_t command;
    int32_t drawingID;
    int32_t cellsX, cellsZ;
    // The first float of the message's line data, or 0 when the message carries none.
    float line0;
};

class PlacementScript : public ParkScriptWorld
{
};
} // namespace

// The steps depend on each other: the receiver is registered, the script cases run, the Lua
// globals are dropped and collected, and only then is the queue delivered and the messages
// checked.
TEST_F(PlacementScript, IdsGuidesAndPreviewsFollowTheBindingRules)
{
    WithPark([&](GameWorld& world) {
        Messaging::Manager* messaging = world.GetMessageManager();
        // The queue is looked up by the type index registered for the grid message's code, so the
        // receiver gets the messages both guides post.
        Messaging::Queue& queue = messaging->GetQueue(messaging->FindType(GridMessage::kCode)->typeIndex);
        std::vector<SeenGrid> seen;
        Messaging::MessageReceiver* receiver = Messaging::MakeReceiver([&](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
            {
                const auto* g = static_cast<const GridMessage*>(m);
                seen.push_back({g->command, g->drawingID, g->cellsX, g->cellsZ, g->lineVectors ? g->lineVectors[0] : 0.0f});
            }
        });
        // The receiver's lambda refers to the local list by reference, so it must be removed from
        // the queue and released before this block ends.
        queue.AddReceiver(&receiver, Messaging::ReceiverKind::Any);
        // This handle keeps the operation alive past the collection of the Lua token, so its calls
        // can still be read at the end.
        fRefHandle<RecordingMoveOperation> operation(new RecordingMoveOperation());
        LuaScript::PushObject(L, static_cast<Game::PlacementLib::PreviewableMoveOperation*>(operation.Get()));
        Kestro::Lua::lua_setglobal(L, "token");
        // The objects are Lua globals because later scripts use them again, and setting them to
        // nil is what makes them collectable at the end.
        EXPECT_EQ(Run("p = apis.placement\n"
                      "scope = p:MakeGridDrawScope()\n"
                      "line = p:MakeVerticalLineDrawer()\n"
                      "grid = apis.editors:CreateUndoOperationsHierarchy():CreateNewGroupContainer():GetLocalGrid()\n"
                      "grid:SetCellSize(vector3(1, 1, 1))"),
                  "");
        // The first list holds expressions that must be true, the second pairs a failing call with
        // its error text. The cases share the globals, so order matters: the checks of a new scope
        // must come before the case that gives it a grid and region and starts it.
        RunCases(
            {
                // Ids that match nothing give no value, not -1; 1.5 is entity 0.
                "select('#', p:EntityIDToPlacementID(999)) == 0 and select('#', p:EntityIDToPlacementID(1.5)) == 0",
                "select('#', p:PlacementIDToEntityID(12345)) == 0 and p:PlacementPartExists(12345) == false",
                "select('#', p:GetPartResourceName(12345)) == 0 and select('#', p:GetPartResourceName('x')) == 0",
                "p:ProcessPartsFromLoad() == false and p:HasPartsRequiringUpdate() == false",
                // A new draw scope: not drawing, level 0, no region, the identity grid.
                "scope:IsDrawing() == false and scope:GetGroundLevel() == 0",
                "(function() local size, t = scope:GetRegion() return size == vec2_const(0, 0) and t ~= nil\n"
                "  and select('#', scope:GetRegion()) == 2 and scope:GetLocalGrid():GetCellSize() == vector3(0, 0, 0) end)()",
                // A 3 by 3 region about the origin covers cells -2 to 2: counts 4 and 4.
                "(function() scope:SetLocalGrid(grid) scope:SetRegion(vec2_const(3, 3), grid:GetTransform()) scope:SetGroundLevel('x')\n"
                "  scope:StartDrawing() scope:StartDrawing() scope:UpdateDrawing() return scope:IsDrawing() end)()",
                "(function() line:UpdateDrawing() line:StopDrawing() line:StartDrawing(vector3(1, 9, 1), 4, 'x')\n"
                "  line:StartDrawing(vector3(2, 9, 2), 8) line:SetTopPositionAndHeight(vector3(1, 9, 1), 5) line:UpdateDrawing()\n"
                "  line:StopDrawing() line:StopDrawing() return true end)()",
                // Previews reach the operation; only the boolean true grounds it.
                "(function() p:UpdateIsGrounded(token, 1) p:UpdateIsGrounded(token, true) p:UpdatePreviewPosition(token)\n"
                "  p:RotatePreviewAroundY(token, 'x') p:UpdatePreviewTransform(token, grid:GetTransform()) return true end)()",
            },
            {
                {"scope.IsDrawing(line)", "LocalGridDrawScope::IsDrawing - called without its object"},
                {"line.StopDrawing(scope)", "VerticalLineDrawer::StopDrawing - called without its object"},
                {"require('Game::LuaScript::API::Placement').PlacementPartExists(grid, 1)", "PlacementPartExists - called without its object"},
                {"require('Game::LuaScript::API::Placement').HasPartsRequiringUpdate(scope)", "HasPartsRequiringUpdate - called without its object"},
                {"scope:SetLocalGrid(5)", "SetLocalGrid: Not provided a local grid (1)"},
                {"scope:SetRegion(vec2_const(1, 1))", "SetRegion: Not provided a TransformQ (2)"},
                {"p:UpdatePreviewTransform(token)", "UpdatePreviewTransform: Not provided a TransformQ (2)"},
                {"p:RotatePreviewAroundY(scope, 1)", "RotatePreviewAroundY: Not provided a PreviewableMoveOperationToken (1)"},
            });
        // The scope is still drawing when it is collected: its drawing is removed.
        EXPECT_EQ(Run("scope, line, grid, token, p = nil collectgarbage() collectgarbage()"), "");
        // Delivery comes after the collection, so the message posted by the collected scope is in
        // the list too.
        queue.DeliverImmediately();
        queue.RemoveReceiver(&receiver);
        receiver->Release();
        // Fatal on a mismatch, because the checks below index all six entries.
        ASSERT_EQ(seen.size(), 6u);
        // 0 and 1 are the scope's start and update, 2 and 3 the line's, then 4 is the line's stop
        // and 4 again the collected scope's removal. The repeated starts, the second stop, and the
        // line's update and stop before its start post nothing.
        const uint32_t commands[] = {0, 1, 2, 3, 4, 4};
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i].command, commands[i]) << i;
        EXPECT_EQ(seen[0].cellsX, 4);
        EXPECT_EQ(seen[0].cellsZ, 4);
        EXPECT_EQ(seen[1].drawingID, seen[0].drawingID);
        // The last removal carries the scope's id, which tells it from a second removal of the
        // line.
        EXPECT_EQ(seen[5].drawingID, seen[0].drawingID);
        EXPECT_NE(seen[2].drawingID, seen[0].drawingID);
        // Minus the height of 5 set by SetTopPositionAndHeight just before the update, not the 4
        // the line was started with or the 8 of the ignored second start.
        EXPECT_EQ(seen[3].line0, -5.0f);
        EXPECT_EQ(seen[4].drawingID, seen[2].drawingID);
        // The number 1 does not count as true, so it gives "not grounded"; the missing position
        // and the angle 'x' arrive as zeros. The calls that raise an error, such as
        // UpdatePreviewTransform without a transform, leave no entry.
        EXPECT_EQ(operation->calls, (std::vector<std::string>{"not grounded", "grounded", "position 0.000000 0.000000 0.000000",
                                                              "rotate 0.000000", "transform 0.000000 1.000000"}));
        // With the token global cleared and collected, the handle above holds the only reference;
        // a higher count would mean the binding kept one.
        EXPECT_EQ(operation->RefCount(), 1);
    });
}
