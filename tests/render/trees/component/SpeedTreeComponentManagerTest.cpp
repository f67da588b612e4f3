// The tree component over a transform manager, a render component table and a context of tree
// resources: adds in batches, refusals, forests, scales, removal beside other components and the
// debug panel.
#include "render/trees/component/SpeedTreeComponentManager.h"

#include "../../../core/resource/ResourceTestSupport.h"
#include "kestro/src/core/content/ContentFaults.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/trees/kit/TreeKitWriter.h"
#include "render/trees/manager/SpeedTreeResourceData.h"
#include "render/trees/manager/SpeedTreeResourceType.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "render/views/ComponentChangeList.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/trees/TreeInstanceManager.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// Records the controls a debug value draws and answers each edit from a script by label. An
// answer may put a new value in the field yet report no change: the panel must then write
// nothing, whatever the field holds.
class RecordingInspector final : public DebugValuePage
{
public:
    // One entry per control drawn, in drawing order, so a test can compare the whole panel by
    // index and notice a missing, extra or reordered control.
    struct Control
    {
        std::string kind;
        std::string label;
        float value;  // the value the control was drawn with (bool: 0 or 1)
        float lower, upper, step;  // float edits only
    };
    // The two fields are independent on purpose: value goes into the edited field whatever changed
    // says, and changed is only what the edit call returns.
    struct Answer
    {
        float value;
        bool changed;
    };

    void SetColour(uint32_t) override {}
    // Plain text is recorded too, so a panel that printed a line instead of, or besides, its
    // controls would fail the count and kind checks.
    void AddLine(const fStringA& text) override { controls.push_back({"line", text.CStr(), 0, 0, 0, 0}); }
    // Only values[0] is kept and no answer is looked up: the edit leaves the pair as it was and
    // reports no change with 0.
    uint32_t EditFloat2(const char* label, const float*, const float*, const float*, float values[2]) override
    {
        controls.push_back({"float2", label, values[0], 0, 0, 0});
        return 0;
    }
    bool EditBool(const fStringA& label, bool* value) override
    {
        // Recorded before the answer is applied, so the entry holds the value the panel passed in
        // and not the scripted one.
        controls.push_back({"bool", label.CStr(), *value ? 1.0f : 0.0f, 0, 0, 0});
        auto a = answers.find(label.CStr());
        // A label without an answer behaves like a control nobody touched: the field keeps its
        // value and no change is reported. A test can therefore script one control and leave the
        // rest idle.
        if (a == answers.end())
            return false;
        *value = a->second.value != 0.0f;
        // By now the field holds the answer even when this returns false. A panel that compared
        // the field with its old value, or copied it back regardless, would be caught by that
        // case.
        return a->second.changed;
    }
    bool EditFloat(const fStringA& label, float lower, float upper, float* value, float step) override
    {
        // As in EditBool, the entry is made before the field is overwritten. The limits and step
        // are only recorded; the answer is not clamped to them.
        controls.push_back({"float", label.CStr(), *value, lower, upper, step});
        auto a = answers.find(label.CStr());
        if (a == answers.end())
            return false;
        *value = a->second.value;
        return a->second.changed;
    }

    std::vector<Control> controls;
    // Keyed by the exact label text, so a renamed control no longer finds its answer and is left
    // unedited.
    std::map<std::string, Answer> answers;
};

// What the panel's five controls edit, read back from the tree render manager and its first
// instance's kit tree (which only the named wind setters reach).
struct TreePanelState
{
    // Both Of and the expected states in the tests fill this struct by position, so a field that
    // is moved or inserted has to be moved in those lists as well.
    bool trees3d, billboards, wind, gusting;
    float strength;
    bool kitGusting;
    float kitStrength;

    // Takes a snapshot by value, so a state read before an edit can be compared with one read
    // after it. The kit tree is passed in because the wind setters write to it separately from the
    // manager's own state.
    static TreePanelState Of(frSpeedTreeManager& trees, const TreeKit::KitTree& kit)
    {
        frSpeedTreeManager::DrawSwitches& d = trees.GetDrawSwitches();
        return {d.trees3d.load(), d.billboards.load(), trees.WindEnabled(), trees.GetForestState().windGusting,
                trees.WindStrength(), kit.WindGusting(), kit.WindStrength()};
    }
};

// Members are destroyed in reverse order: the component manager goes first, then the backend,
// table, tree manager, world and provider, then the resource bytes and last the symbol table.
// TearDown runs before any of them is destroyed.
class SpeedTreeComponents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SpeedTreeResourceType::Create();
        TreeKit::Species sp;
        std::vector<uint8_t> file;
        // A default species is enough, since the tests need a tree file that loads and not a
        // particular shape. The ASSERT leaves SetUp early, before the bytes are wrapped as a
        // resource.
        ASSERT_TRUE(TreeKit::TreeKitWriter::Write(sp, file));
        SpeedTreeResourceData::Write(file.data(), uint32_t(file.size()), 1.0f, 0, "oak", oak);
        // The provider keeps the bare address of the vector's bytes, so oak must not be resized
        // after this line and has to outlive every user of the resource, which its place among the
        // members ensures.
        provider.Add("oak", "srt")->data = reinterpret_cast<uint64_t>(oak.data());
        trees.InitRT({});
        table.Attach(&world.messaging, &world.transforms);
        manager.Bind(&world.transforms, nullptr, &trees);
        manager.SetFallbackContext(&provider);
        manager.AttachRender(&table, &backend);
    }
    void TearDown() override
    {
        SpeedTreeResourceType::Destroy();
    }

    // The batch holds pointers to the specs and not copies. They point into the caller's
    // initializer list, which lives until the whole call expression ends, so the batch must not be
    // kept beyond this function. Looping by reference matters too: a copied row would leave each
    // pointer aimed at a loop variable that is gone.
    bool Add(std::initializer_list<std::pair<EntityID, SpeedTreeSpec>> rows, fStringA* error)
    {
        Entity::NativeAddBatch batch;
        for (const auto& r : rows)
            batch.PushBack({r.first, &r.second});
        return manager.AddComponentsToEntities(batch, error);
    }
    // Entities are passed on unchecked, so a test can include ones that have no tree or do not
    // exist at all.
    void Remove(std::initializer_list<EntityID> entities)
    {
        fLiteArray<EntityID> list;
        for (EntityID e : entities)
            list.PushBack(e);
        manager.RemoveComponentFromEntities(list);
    }
    // The last record queued for the entity's handle: its kind and flags.
    bool LastRecord(EntityID e, uint32_t* kind, uint8_t* flags)
    {
        // Reads the list still being filled. Once a test has detached it, the records queued
        // earlier are no longer found here.
        ComponentChangeList& list = table.PendingChangeList();
        const RenderTransformID h = table.FindHandle(e);
        // Walks backwards so the newest record wins when a handle was queued more than once. The
        // test comes before the decrement, which keeps the unsigned index in range: a count of 3
        // visits 2, 1, 0, and an empty list ends at once.
        for (uint64_t i = list.Count(); i-- > 0;)
            if (list.Handles()[i] == uint32_t(h))
            {
                *kind = list.Kinds()[i];
                *flags = list.Flags()[i];
                return true;
            }
        // Nothing was written to kind or flags in this case, so callers assert the result before
        // they read them.
        return false;
    }

    // First in, last out: every member below interns names.
    struct TreeSymbols
    {
        TreeSymbols() { SymbolTable::CreateGlobal(); }
        ~TreeSymbols() { SymbolTable::ReleaseGlobal(); }
    } symbols;
    std::vector<uint8_t> oak;
    FakeProvider provider;
    SceneGraphTestWorld world;
    frSpeedTreeManager trees;
    RenderComponentTable table;
    SceneGraphBackend backend;
    SpeedTreeComponentManager manager;
};
} // namespace

// The batch is neither all or nothing nor best effort: rows before the failure stay, the failing
// row and those after it are not added, even where their model exists.
TEST_F(SpeedTreeComponents, ABatchStopsAtItsFirstMissingModel)
{
    // All three entities get a transform, so the missing model is the only reason left for a
    // refusal.
    for (EntityID e : {1, 2, 3})
        world.AddTransform(e, 0, float(e), 0, 0);
    fStringA error;
    // The count is static and may not start at 0, so the test compares against the value read
    // here.
    const uint32_t faults = ContentFaults::Count();
    EXPECT_FALSE(Add({{1, {"oak", nullptr, 1.0f}}, {2, {"missing", nullptr, 1.0f}}, {3, {"oak", nullptr, 1.0f}}}, &error));
    EXPECT_EQ(ContentFaults::Count(), faults + 1) << "a tree the content names but lacks fails the run";
    EXPECT_STREQ(error.CStr(), "Failed to find SpeedTree resource named 'missing': Symbol not found.  Check you have "
                               "also included the correct asset packages!");
    EXPECT_NE(manager.FindInstance(1), nullptr);
    EXPECT_EQ(manager.FindInstance(2), nullptr);
    EXPECT_EQ(manager.FindInstance(3), nullptr);
    // Entity 1's instance alone is counted, so the refused row left no instance behind in the tree
    // manager either.
    EXPECT_EQ(trees.GetCounts().instances, 1u);

    // An entity without a transform is refused, and nothing of it is kept.
    fStringA noTransform;
    // Entity 4 was given no transform above, while its model is one that loads, which separates
    // this refusal from the previous one.
    EXPECT_FALSE(Add({{4, {"oak", nullptr, 1.0f}}}, &noTransform));
    EXPECT_EQ(ContentFaults::Count(), faults + 1) << "a missing transform is not the content's fault";
    EXPECT_NE(std::string(noTransform.CStr()).find("no transform"), std::string::npos);
    // The null output pointer makes this a plain question of whether a scale is stored for the
    // entity.
    EXPECT_FALSE(manager.FindScale(4, nullptr));
    EXPECT_EQ(trees.GetCounts().instances, 1u);
}

// Covers three results of one successful batch: the scale kept per entity against the one given to
// the kit, which forest each tree joins, and whether the queued record announces a new row.
TEST_F(SpeedTreeComponents, ScalesForestsAndTheRowRecords)
{
    for (EntityID e : {1, 2, 3, 4})
        world.AddTransform(e, 0, float(e), 0, 0);
    // Entity 4 already has a row (another component's): its record is queued with row-is-new clear.
    table.AddEntity(4, uint32_t(world.transforms.GetTransformIndex(4)));
    ASSERT_TRUE(Add({{1, {"oak", nullptr, 1.0f}}, {2, {"oak", "", 2.0f}}, {3, {"oak", "defaultforest", 1.0f}},
                     {4, {"oak", "Woodland", 1.0f}}},
                    nullptr));
    float scale = 0;
    ASSERT_TRUE(manager.FindScale(1, &scale));
    EXPECT_FLOAT_EQ(scale, 1.0f);
    // FindScale returns the scale as the spec gave it, while the kit's copy is multiplied by
    // 0.3048: 1.0 becomes 0.3048 and 2.0 becomes 0.6096.
    EXPECT_FLOAT_EQ(manager.FindInstance(1)->kit.scale, 0.3048f);
    EXPECT_FLOAT_EQ(manager.FindInstance(2)->kit.scale, 2.0f * 0.3048f);
    EXPECT_EQ(manager.FindInstance(1)->forest, manager.FindInstance(2)->forest);
    EXPECT_EQ(manager.FindInstance(1)->forest, manager.FindInstance(3)->forest);
    EXPECT_NE(manager.FindInstance(1)->forest, manager.FindInstance(4)->forest);
    // Entities 1, 2 and 3 share one forest and entity 4 has its own, so four trees make two
    // forests.
    EXPECT_EQ(trees.GetCounts().forests, 2u);
    // Each transform was placed at its entity's number, so entity 3's tree must stand at 3, which
    // shows the position came from its own transform.
    EXPECT_FLOAT_EQ(manager.FindInstance(3)->kit.position[0], 3.0f);
    uint32_t kind = 0;
    uint8_t flags = 0;
    ASSERT_TRUE(LastRecord(1, &kind, &flags));
    EXPECT_EQ(kind, manager.RenderKind());
    // Comparing with the mask itself asks for all of its bits, where a test for non-zero would
    // accept some of them.
    EXPECT_EQ(flags & ComponentChangeList::kLifetime, ComponentChangeList::kLifetime);
    ASSERT_TRUE(LastRecord(4, &kind, &flags));
    EXPECT_EQ(flags & ComponentChangeList::kLifetime, 0);
}

// A row in the render table can be shared by several components, so removing the tree must not
// remove a row that was there before it.
TEST_F(SpeedTreeComponents, RemovingLeavesOtherComponentsRowsAlone)
{
    for (EntityID e : {1, 2, 3})
    {
        world.AddTransform(e, 0, float(e), 0, 0);
        table.AddEntity(e, uint32_t(world.transforms.GetTransformIndex(e)));  // another component's row
    }
    ASSERT_TRUE(Add({{1, {"oak", nullptr, 1.0f}}}, nullptr));
    EXPECT_FALSE(Add({{2, {"missing", nullptr, 1.0f}}}, nullptr));
    // Four cases in one call: a tree that was added, one that was refused, one never asked for,
    // and an entity unknown to both world and table.
    Remove({1, 2, 3, 99});
    for (EntityID e : {1, 2, 3})
        EXPECT_NE(table.FindHandle(e), kNoRenderTransform) << e;
    EXPECT_EQ(manager.FindInstance(1), nullptr);
    EXPECT_FALSE(manager.FindScale(1, nullptr));
}

// A model slot that keeps trees as the model render side does: a row per handle over the
// tree instance manager.
class TreeRowsModelSlot final : public SceneModelSubSystem
{
public:
    explicit TreeRowsModelSlot(frSpeedTreeManager* trees) : instances(trees) {}
    void AddModels(const uint32_t*, const ModelAddPayload*, uint32_t) override {}
    // Handles without a row are skipped, so a removal may name rows that hold no tree.
    void RemoveModels(const uint32_t* handles, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            if (auto found = rows.find(handles[i]); found != rows.end())
            {
                // Deleting the instance is what gives the tree back; the test below sees the
                // manager's instance count fall after it. The map entry must go as well, or a
                // later removal of the same handle would delete it twice.
                delete found->second;
                rows.erase(found);
            }
    }
    bool AddTrees(const uint32_t* handles, const SceneTreeAddPayload* payloads, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            rows[handles[i]] = instances.CreateInstance(payloads[i].package, payloads[i].instance);
        return true;
    }
    // Counted by the instance manager and not by the map, so it reports instances that really
    // exist.
    uint32_t TreeCount() const override { return instances.Count(); }

    TreeInstanceManager instances;
    std::map<uint32_t, TreeInstance*> rows;
};

// The render side's rows: an applied addition becomes a tree row of the model side, an applied
// removal gives the instance back to the trees' manager; without a model side that keeps trees
// the additions' instances go back at once.
TEST_F(SpeedTreeComponents, TheModelSidesRowsOwnTheirTreesOnceApplied)
{
    for (EntityID e : {1, 2, 3})
        world.AddTransform(e, 0, float(e), 0, 0);
    // Both trees use the same model, so that the shared base tree can be watched while its users
    // go one by one.
    ASSERT_TRUE(Add({{1, {"oak", nullptr, 1.0f}}, {2, {"oak", nullptr, 1.0f}}}, nullptr));
    auto* slot = new TreeRowsModelSlot(&trees);
    backend.SetSubSystem(SceneGraphBackend::kModels, slot);
    SceneGraphComponentHandler* handler = backend.FindHandler(manager.RenderKind());
    ASSERT_NE(handler, nullptr);
    ComponentChangeList* list = table.DetachPendingChangeList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2u);
    // Copied out because the list is deleted before the removals below need the handles.
    const uint32_t handles[2] = {list->Handles()[0], list->Handles()[1]};
    handler->ApplyAdditions(handles, list->PayloadOffsets(), list->Payload(), 2);
    // The handler is driven by hand in two steps, additions and then the follow-up over the same
    // payload, and the row count is read only after both.
    handler->AfterAdditions(list->PayloadOffsets(), list->Payload(), 2);
    EXPECT_EQ(manager.RenderRowCount(), 2u);
    delete list;
    handler->ApplyRemovals(&handles[0], nullptr, 1, 0);
    EXPECT_EQ(manager.RenderRowCount(), 1u);
    EXPECT_EQ(trees.GetCounts().instances, 1u);
    EXPECT_EQ(trees.GetCounts().baseTrees, 1u) << "the other row still holds the shared base tree";
    handler->ApplyRemovals(&handles[1], nullptr, 1, 0);
    // With the last row gone the instance count reaches 0, and the base tree, held until now by
    // the second row, goes with it.
    EXPECT_EQ(trees.GetCounts().instances, 0u);
    EXPECT_EQ(trees.GetCounts().baseTrees, 0u);

    // Emptying the model slot sets up the other path: the same handler now has nowhere to put a
    // tree.
    backend.SetSubSystem(SceneGraphBackend::kModels, nullptr);
    ASSERT_TRUE(Add({{3, {"oak", nullptr, 1.0f}}}, nullptr));
    list = table.DetachPendingChangeList();
    ASSERT_NE(list, nullptr);
    // The earlier records left with the detached list, so the first entry of this one belongs to
    // entity 3.
    const uint32_t third = list->Handles()[0];
    handler->ApplyAdditions(&third, list->PayloadOffsets(), list->Payload(), 1);
    handler->AfterAdditions(list->PayloadOffsets(), list->Payload(), 1);
    delete list;
    EXPECT_EQ(manager.RenderRowCount(), 0u);
    EXPECT_EQ(trees.GetCounts().instances, 0u) << "no model side: the instance went back";
}

// Checks how the panel is registered and what it draws when nobody edits anything, then that
// FreeData takes the screen away.
TEST_F(SpeedTreeComponents, TheDebugPanelDrawsTheDrawSwitchesThenTheWind)
{
    DebugContainerScreen* screen = manager.DebugInfoScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_STREQ(screen->GetName().CStr(), "Instance Info");
    ASSERT_EQ(screen->Container()->Count(), 1u);
    DebugTabValue* value = screen->Container()->At(0);
    EXPECT_EQ(value, &manager.DebugValue());
    EXPECT_STREQ(value->GetName().CStr(), "SpeedTreeComponentManager");
    EXPECT_STREQ(value->GetTypeName().CStr(), "IDEBUGVALUE");
    ASSERT_EQ(value->GetTabCount(), 1u);

    RecordingInspector inspector;
    value->DrawTab(0, inspector);
    struct Expected
    {
        const char* kind;
        const char* label;
        float value, lower, upper, step;
    };
    // Compared by index, so the order is part of the check. The bool rows have zero limits and
    // step because the recorder fills those in itself.
    const Expected expected[] = {
        {"bool", "Render 3d Trees?", 1, 0, 0, 0},
        {"bool", "Render Billboards?", 1, 0, 0, 0},
        {"bool", "Enabled Wind?", 1, 0, 0, 0},
        {"bool", "Enabled Wind Gusting?", 1, 0, 0, 0},
        {"float", "Wind Strength", 0.5f, 0, 50, 0.5f},
    };
    // Has to be an ASSERT: the loop below indexes the recorded controls by the expected count and
    // would read past the end of a shorter panel.
    ASSERT_EQ(inspector.controls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const RecordingInspector::Control& c = inspector.controls[i];
        EXPECT_EQ(c.kind, expected[i].kind) << i;
        EXPECT_EQ(c.label, expected[i].label) << i;
        EXPECT_FLOAT_EQ(c.value, expected[i].value) << c.label;
        EXPECT_FLOAT_EQ(c.lower, expected[i].lower) << c.label;
        EXPECT_FLOAT_EQ(c.upper, expected[i].upper) << c.label;
        EXPECT_FLOAT_EQ(c.step, expected[i].step) << c.label;
    }

    RecordingInspector past;
    // With one tab the only valid index is 0, so 1 is the first index out of range.
    value->DrawTab(1, past);
    EXPECT_TRUE(past.controls.empty()) << "the panel is the only tab";

    manager.FreeData();
    EXPECT_EQ(manager.DebugInfoScreen(), nullptr);
    bool registered = false;
    // The old screen pointer is only compared with the registered ones and never followed, since
    // FreeData may have destroyed what it points to.
    DebugScreen::ForEach([&](DebugScreen* s) { registered |= s == screen; });
    EXPECT_FALSE(registered);
}

// Each control alone: a reported change reaches only its own value (the wind's through the
// manager's setters, which also reach the kit trees); an unreported one writes nothing.
TEST_F(SpeedTreeComponents, TheDebugPanelWritesBackOnlyReportedChanges)
{
    world.AddTransform(1, 0, 1, 0, 0);
    ASSERT_TRUE(Add({{1, {"oak", nullptr, 1.0f}}}, nullptr));
    // The instance is needed for this pointer: without a tree there would be no kit tree in which
    // to see the wind setters arrive.
    const TreeKit::KitTree* kit = manager.FindInstance(1)->baseTree->kitTree;
    ASSERT_NE(kit, nullptr);
    const TreePanelState start = TreePanelState::Of(trees, *kit);
    // The expected states below are written out in full from these defaults, so a different
    // default stops the test here instead of failing every case.
    ASSERT_TRUE(start.trees3d && start.billboards && start.wind && start.gusting && start.kitGusting);
    ASSERT_FLOAT_EQ(start.strength, 0.5f);

    struct Case
    {
        const char* label;
        float answer;
        TreePanelState after;  // when the edit reports its change
    };
    // Each row differs from the start only where its control reaches. Switching the wind off
    // changes one field and leaves the kit's two alone, while gusting and strength change the
    // manager's value and the kit's together.
    const Case cases[] = {
        {"Render 3d Trees?", 0, {false, true, true, true, 0.5f, true, 0.5f}},
        {"Render Billboards?", 0, {true, false, true, true, 0.5f, true, 0.5f}},
        {"Enabled Wind?", 0, {true, true, false, true, 0.5f, true, 0.5f}},
        {"Enabled Wind Gusting?", 0, {true, true, true, false, 0.5f, false, 0.5f}},
        {"Wind Strength", 12.5f, {true, true, true, true, 12.5f, true, 12.5f}},
    };
    auto expectState = [&](const TreePanelState& want, const char* what) {
        const TreePanelState got = TreePanelState::Of(trees, *kit);
        EXPECT_EQ(got.trees3d, want.trees3d) << what;
        EXPECT_EQ(got.billboards, want.billboards) << what;
        EXPECT_EQ(got.wind, want.wind) << what;
        EXPECT_EQ(got.gusting, want.gusting) << what;
        EXPECT_FLOAT_EQ(got.strength, want.strength) << what;
        EXPECT_EQ(got.kitGusting, want.kitGusting) << what;
        EXPECT_FLOAT_EQ(got.kitStrength, want.kitStrength) << what;
    };
    for (const Case& c : cases)
    {
        // The unreported edit has to come first: it is compared with the start state, which the
        // reported edit then changes.
        for (bool changed : {false, true})
        {
            // A new inspector for each pass holds a single answer, so the other four controls
            // report no change and any further difference comes from the one under test.
            RecordingInspector inspector;
            inspector.answers[c.label] = {c.answer, changed};
            manager.DebugValue().DrawTab(0, inspector);
            expectState(changed ? c.after : start, c.label);
        }
        // Back to the start for the next control, through the panel itself.
        RecordingInspector reset;
        // Every switch was answered with 0 and goes back to 1; the strength was answered with 12.5
        // and goes back to 0.5.
        reset.answers[c.label] = {c.answer == 0 ? 1.0f : 0.5f, true};
        manager.DebugValue().DrawTab(0, reset);
        // Confirms the reset before the next control is tried, so one case cannot spoil the
        // following ones.
        expectState(start, c.label);
    }
}

// A component manager that was never bound must still be able to hand out its debug value, which
// then offers no tab and draws nothing.
TEST_F(SpeedTreeComponents, WithoutATreeRenderManagerNoPanelIsDrawn)
{
    ASSERT_EQ(frSpeedTreeManager::Get(), nullptr) << "the process's tree render manager would answer instead";
    SpeedTreeComponentManager alone;
    EXPECT_EQ(alone.TreeManager(), nullptr);
    DebugTabValue& value = alone.DebugValue();
    EXPECT_EQ(value.GetTabCount(), 0u);
    EXPECT_STREQ(value.GetTabName(0).CStr(), "");
    RecordingInspector inspector;
    // The scripted change would be reported if the control were drawn, so the panel has to stop
    // before its first control and not merely skip the write.
    inspector.answers["Render 3d Trees?"] = {0, true};
    value.DrawTab(0, inspector);
    EXPECT_TRUE(inspector.controls.empty());
}
