// api.gameterrain's change lists: the brush methods' arguments and defaults, the lists handed to
// an undo change list, the errors, entities without an editor, and the auto-painting settings that
// each auto-paint stroke copies.
#include "Src/Game/Script/TerrainAPI.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainEditChangeList.h"
#include "Src/Game/TerrainEditor/TerrainEditor.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Game::Terrain;

// Entity 77 is the one that gets an editor in these tests; the scripts use 78 for an entity
// without one.
class TerrainChangeListScript : public ParkScriptWorld
{
protected:
    // An empty terrain with an editor for entity 77.
    static TerrainEditor* AddEditor(GameWorld& world)
    {
        VoxelTerrainSpec spec{};
        spec.gridSize = 0;
        spec.initialFill = -1;
        // EXPECT is used since gtest's ASSERT macros return without a value and would not compile
        // in a function that returns a pointer. The tests stop at their own ASSERT_NE on the
        // editor instead.
        EXPECT_TRUE(world.Managers().voxelTerrain->AddTerrain(77, &spec, nullptr));
        const TerrainEditorSpec editorSpec{"TerrainEditPreview"};
        EXPECT_TRUE(world.Managers().terrainEditor->AddComponentToEntity(77, &editorSpec, nullptr));
        return world.Managers().terrainEditor->GetTerrainEditor(77);
    }
};

// Gives null when there is no open list, when i is past its end or when the operation there is of
// another type, so one null check covers all three. The pointer is borrowed from the open list:
// read it before EndChangeList hands the list over.
template <typename T>
const T* OperationAt(const TerrainEditor& editor, uint64_t i)
{
    const TerrainEditChangeList* list = editor.CurrentList();
    return list && i < list->OperationCount() ? dynamic_cast<const T*>(list->GetOperation(i)) : nullptr;
}
} // namespace

TEST_F(TerrainChangeListScript, BrushMethodsAppendOperationsWithTheirArgumentsAndDefaults)
{
    WithPark([&](GameWorld& world) {
        TerrainEditor* editor = AddEditor(world);
        ASSERT_NE(editor, nullptr);
        // Each Add call appends one operation, so the checks below read them back by call order, 0
        // to 6. The entity id is accepted as 77, '77' and 77.0 alike.
        EXPECT_EQ(Run("local t = apis.gameterrain\n"
                      "t:BeginChangeList(77)\n"
                      "t:AddFlattenToChangeList(77, vector3(1, 2, 3), 4, 0.5)\n"
                      "t:AddFlattenToChangeList('77', vector3(1, 2, 3), 4, 0.5, 7)\n"
                      "t:AddFlattenToChangeList(77.0, vector3(1, 2, 3), 4, 0.5, 'x')\n"
                      "t:AddDrawWithTestBrushToChangeList(77, 5, {}, '0.25')\n"
                      "t:AddPaintVoxelColoursToChangeList(77, vector3(0, 0, 0), 1, 1, nil, 0.5)\n"
                      "t:AddRemoveCapsuleToChangeList(77, vector3(0, 1, 0), vector3(2, 1, 0), 3)\n"
                      "t:AddRemoveTestHullToChangeList(77, vector3(0, 100, 0))\n"),
                  "");
        ASSERT_NE(editor->CurrentList(), nullptr);
        EXPECT_EQ(editor->CurrentList()->OperationCount(), 7u);
        EXPECT_EQ(editor->CurrentList()->Status(), kTerrainEditUndecided);
        // The three flattens differ in the last argument alone. Left out, the height is the y of
        // the position, 2; given, it is 7; 'x' is present but no number, so it counts as 0 and
        // does not fall back to the position.
        const float heights[3] = {2.0f, 7.0f, 0.0f};
        for (uint64_t i = 0; i < 3; ++i)
        {
            const auto* flatten = OperationAt<FlattenOperation>(*editor, i);
            ASSERT_NE(flatten, nullptr) << i;
            EXPECT_EQ(flatten->Height(), heights[i]) << i;
            EXPECT_EQ(flatten->Radius(), 4.0f);
            EXPECT_EQ(flatten->Strength(), 0.5f);
        }
        const auto* draw = OperationAt<DrawWithTestBrushOperation>(*editor, 3);
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->Centre().X(), 0.0f) << "a number for a position gives the origin";
        EXPECT_EQ(draw->Radius(), 0.0f) << "a table for a number gives its default";
        EXPECT_EQ(draw->Strength(), 0.25f) << "a numeric string is a number";
        const auto* paint = OperationAt<PaintVoxelColoursOperation>(*editor, 4);
        ASSERT_NE(paint, nullptr);
        // The colours follow the strength, one argument per channel. Here they are nil and 0.5, so
        // the first channel is skipped and the second sets bit 1 of the mask, 1 << 1 = 2, with its
        // value at index 1.
        EXPECT_EQ(paint->ChannelMask(), 2u) << "only channel 2 was given";
        EXPECT_EQ(paint->Value(1), 0.5f);
        fVector4 lo, hi;
        // The bounds are the segment widened by the radius: x runs from 0 to 2 with radius 3,
        // which gives 0 - 3 = -3 and 2 + 3 = 5.
        OperationAt<RemoveCapsuleOperation>(*editor, 5)->GetBounds(lo, hi);
        EXPECT_EQ(lo.X(), -3.0f);
        EXPECT_EQ(hi.X(), 5.0f);
        // The hull is centred at (0, 100, 0), so its box reaches 10 below the centre and 5 along
        // +z.
        OperationAt<RemoveTestHullOperation>(*editor, 6)->GetBounds(lo, hi);
        EXPECT_EQ(lo.Y(), 90.0f);
        EXPECT_EQ(hi.Z(), 5.0f);

        // The list goes to the undo change list; the editor keeps none.
        EXPECT_EQ(Run("local list = api.undo.CreateChangeList()\n"
                      "apis.gameterrain:EndChangeList(77, list)\n"
                      "assert(list ~= nil)\n"),
                  "");
        EXPECT_EQ(editor->CurrentList(), nullptr);
        // An empty list is dropped; calls for an entity without an editor change nothing.
        EXPECT_EQ(Run("local t = apis.gameterrain\n"
                      "t:BeginChangeList(77)\n"
                      "t:EndChangeList(77, api.undo.CreateChangeList())\n"
                      "t:BeginChangeList(78)\n"
                      "t:AddDrawWithTestBrushToChangeList(78, vector3(0, 0, 0), 1, 1)\n"
                      "assert(select('#', t:AddPaintVoxelColoursToChangeList(78, vector3(0, 0, 0), 1, 1)) == 0)\n"),
                  "");
        EXPECT_EQ(editor->CurrentList(), nullptr);

        // A missing id, 0 and 1.5 all count as the null entity, and the error names the method
        // that was called.
        for (const char* call : {"BeginChangeList()", "AddDrawWithTestBrushToChangeList(0, vector3(0, 0, 0), 1, 1)",
                                 "EndChangeList(1.5)"})
        {
            // The name is the text before the first bracket: 'EndChangeList(1.5)' gives
            // 'EndChangeList'. The search in the script is a plain one (the last true), as the
            // brackets in '(0)' would otherwise be read as a Lua pattern.
            const std::string method = std::string(call).substr(0, std::string(call).find('('));
            const std::string code = std::string("local ok, e = pcall(function() return apis.gameterrain:") + call +
                                     " end)\nassert(not ok and string.find(e, '" + method +
                                     ": Null entityID (0) specified', 1, true), e)";
            EXPECT_EQ(Run(code.c_str()), "") << call;
        }
        // A lone nil colour counts as no colour at all. The list is begun first so that the count
        // of 0 below shows the failed call appended nothing to it.
        EXPECT_EQ(Run("local t = apis.gameterrain\n"
                      "t:BeginChangeList(77)\n"
                      "local ok, e = pcall(function() t:AddPaintVoxelColoursToChangeList(77, vector3(0, 0, 0), 1, 1, nil) end)\n"
                      "assert(not ok and string.find(e, 'AddPaintVoxelColoursToChangeList: No colours provided', 1, true), e)\n"),
                  "");
        EXPECT_EQ(editor->CurrentList()->OperationCount(), 0u);
    });
}

// Both strokes have the same arguments and the settings are reset between them. If a stroke kept a
// reference instead of a copy, the first would show the defaults too.
TEST_F(TerrainChangeListScript, AutoPaintStrokesCopyTheSettingsCurrentWhenAdded)
{
    WithPark([&](GameWorld& world) {
        TerrainEditor* editor = AddEditor(world);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(Run("local t = apis.gameterrain\n"
                      "t:BeginChangeList(77)\n"
                      "t:SetAutoPaintingTopToSideTransition(90, 0)\n"
                      "t:SetAutoPaintingTopColour(0.2)\n"
                      "t:SetAutoPaintingExposureScaleOffset(3, '1')\n"
                      "t:AddAutoPaintVoxelColoursToChangeList(77, vector3(0, 0, 0), 2, 1)\n"
                      "t:ResetAutoPainting()\n"
                      "t:AddAutoPaintVoxelColoursToChangeList(77, vector3(0, 0, 0), 2, 1)\n"),
                  "");
        const auto* first = OperationAt<AutoPaintVoxelColoursOperation>(*editor, 0);
        const auto* second = OperationAt<AutoPaintVoxelColoursOperation>(*editor, 1);
        ASSERT_TRUE(first && second);
        // The script gives degrees and the settings hold radians: 90 becomes pi / 2 = 1.5707964.
        EXPECT_EQ(first->Settings().transitionAngle, 1.5707964f);
        EXPECT_EQ(first->Settings().transitionWidth, 0.0f);
        EXPECT_EQ(first->Settings().top[0], 0.2f);
        EXPECT_EQ(first->Settings().top[3], 0.0f) << "channels not given are 0";
        EXPECT_EQ(first->Settings().exposureScale, 3.0f);
        EXPECT_EQ(first->Settings().exposureOffset, 1.0f);
        // The defaults after the reset, in radians: a transition at 45 degrees (0.7853982) that is
        // 22.5 degrees wide (0.3926991).
        EXPECT_EQ(second->Settings().transitionAngle, 0.7853982f);
        EXPECT_EQ(second->Settings().transitionWidth, 0.3926991f);
        EXPECT_EQ(second->Settings().top[3], 1.0f);
        EXPECT_EQ(second->Settings().enclosed[2], 1.0f);
    });
}
