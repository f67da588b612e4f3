// Component manager set: dependency layers, order-satisfied, stages, phase orders, cycles.
#include "core/entity/EntityTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Decl = TestManager::Declaration;
constexpr ComponentThread kMain = ComponentThread::Main;
constexpr ComponentThread kRender = ComponentThread::Render;

// The constructor runs everything up to SetUp and leaves the result in `ok`, which a test has to
// check first. `registries` is declared before `set`, which keeps its address, and the destructor
// body deletes the managers while `log`, which they write to, still exists.
struct SetHarness
{
    ComponentRegistries registries;
    ComponentManagerSet set{&registries};
    FakeEntityManager entities;
    FakeScriptTable table;
    std::vector<std::string> log;
    bool ok = false;

    explicit SetHarness(const std::vector<std::pair<const char*, Decl>>& managers)
    {
        // The list position becomes the component id, so the expected strings depend on the order
        // in which a case lists its managers.
        for (auto& [name, decl] : managers)
            set.AddComponentManager(new TestManager(name, decl, &log));
        // No specifications are supplied, so the features come from the declarations alone.
        Entity::ComponentManagerSetUpContext c;
        c.entityManager = &entities;
        c.scriptTable = &table;
        ok = set.SetUp(c);
    }
    // Also runs after a test that has already called DeleteAll, as the phase test does.
    ~SetHarness() { set.DeleteAll(set.Present()); }

    // Names in ascending id order, separated by spaces; an empty mask gives an empty string.
    std::string Names(const ComponentMask& m) const
    {
        std::string s;
        m.ForEachAscending([&](uint32_t id) { s += (s.empty() ? "" : " ") + std::string(set.Manager(id)->GetName().CStr()); });
        return s;
    }
    // Writes each stage as its kind and its groups. "1:[P][R T] 2:[S]" is a stage of kind 1 with
    // two groups in sequence, then a stage of kind 2. In the cases below 0 goes with any thread, 1
    // with main and 2 with render.
    std::string Stages(const fArray<ComponentStage>& stages) const
    {
        std::string s;
        for (const ComponentStage& stage : stages)
        {
            s += (s.empty() ? "" : " ") + std::to_string(stage.kind) + ":";
            for (const ComponentMask& g : stage.groups)
                s += "[" + Names(g) + "]";
        }
        return s;
    }
    std::string Layers() const
    {
        std::string s;
        for (const ComponentMask& l : set.Layers())
            s += "[" + Names(l) + "]";
        return s;
    }
};
} // namespace

TEST(ComponentManagerSet, OrdersProvidersFirstForAdditionsAndLastForRemovals)
{
    // The layers come from the features: a manager sits one layer after the last provider it
    // depends on. In the manual row M provides F, so C, O and N follow it, and D and E follow C,
    // which provides G.
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, Decl>> managers;
        const char* layers;
        // A manager without a thread joins a stage that is there anyway. In the main and render
        // row P and T go into the main stage with R, and only S needs a render stage.
        const char* addStages;
        // Removal turns the layers round, so requirers go before their providers. In the main and
        // render row T now joins S in the render stage, which comes first, and P is removed last.
        const char* removeStages;
        // Managers whose requirements the stage order alone can't meet. C and O need the
        // hand-activated F before their add, and D needs G from C, so all three are listed. E and
        // N need their feature only later and are not.
        const char* notOrderSatisfied;
    } cases[] = {
        {"requirer after provider",
         {{"B", {.requires_ = {"f"}}}, {"A", {.provides = {"f"}}}},
         "[A][B]", "0:[A][B]", "0:[B][A]", ""},
        {"a feature nobody provides creates no dependency",
         {{"A", {.requires_ = {"nobody"}}}, {"B", {.provides = {"g"}}}},
         "[A B]", "0:[A B]", "0:[A B]", ""},
        {"all on any thread: one stage, a group per layer",
         {{"A", {.provides = {"f"}}}, {"B", {.requires_ = {"f"}}}, {"C", {}}, {"D", {.requires_ = {"f"}, .onOther = {"f"}}}},
         "[A C][B D]", "0:[A C][B D]", "0:[B D][A C]", ""},
        {"main and render parts of one layer",
         {{"P", {.provides = {"f"}}},
          {"R", {.requires_ = {"f"}, .addThread = kMain, .removeThread = kMain}},
          {"S", {.requires_ = {"f"}, .addThread = kRender, .removeThread = kRender}},
          {"T", {.requires_ = {"f"}}}},
         "[P][R S T]", "1:[P][R T] 2:[S]", "2:[S T] 1:[R][P]", ""},
        {"consecutive render layers share a stage",
         {{"A", {.provides = {"f"}, .addThread = kRender, .removeThread = kRender}},
          {"B", {.requires_ = {"f"}, .addThread = kRender, .removeThread = kRender}},
          {"C", {.addThread = kMain, .removeThread = kMain}}},
         "[A C][B]", "1:[C] 2:[A][B]", "2:[B][A] 1:[C]", ""},
        {"manual activation flags requirers and, transitively, their requirers",
         {{"M", {.manual = {"F"}}},
          {"C", {.provides = {"G"}, .requires_ = {"F"}}},
          {"D", {.requires_ = {"G"}}},
          {"E", {.requiresLater = {"G"}}},
          {"O", {.onOther = {"F"}}},
          {"N", {.requiresLater = {"F"}}}},
         "[M][C O N][D E]", "0:[M][C O N][D E]", "0:[D E][C O N][M]", "C D O"},
        {"manual feature needed only after the add flags nobody",
         {{"M", {.manual = {"F"}}}, {"N", {.provides = {"G"}, .requiresLater = {"F"}}}, {"Q", {.requires_ = {"G"}}}},
         "[M][N][Q]", "0:[M][N][Q]", "0:[Q][N][M]", ""},
    };
    for (const Case& c : cases)
    {
        // Puts the row's description into each failure message, since all rows share the same
        // checks.
        SCOPED_TRACE(c.what);
        SetHarness h(c.managers);
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.Layers(), c.layers);
        EXPECT_EQ(h.Stages(h.set.AddStages()), c.addStages);
        EXPECT_EQ(h.Stages(h.set.RemoveStages()), c.removeStages);
        // Prints the exceptions instead of the satisfied managers, so the ordinary rows expect an
        // empty string.
        EXPECT_EQ(h.Names(AndNot(h.set.Present(), h.set.OrderSatisfied())), c.notOrderSatisfied);
        // SetUp has the entity manager trim itself exactly once.
        EXPECT_EQ(h.entities.trims, 1);
        EXPECT_EQ(h.table.count, 0);  // both references the set took and was given are released
    }
}

TEST(ComponentManagerSet, DependencyCycleRefusesTheSetUpAndNamesItsComponents)
{
    // A feature needed only after the add closes a cycle as well: A needs "b" from B, and B needs
    // "a" later. Down depends on the cycle without being part of it, so the message leaves it out.
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, Decl>> managers;
        const char* error;
    } cases[] = {
        {"requires what it provides", {{"Self", {.provides = {"f"}, .requires_ = {"f"}}}, {"Fine", {}}},
         "Component features form a dependency cycle among: Self"},
        {"requires on another entity what it provides", {{"Self", {.provides = {"f"}, .onOther = {"f"}}}},
         "Component features form a dependency cycle among: Self"},
        {"two managers, with a bystander downstream",
         {{"A", {.provides = {"a"}, .requires_ = {"b"}}},
          {"B", {.provides = {"b"}, .requiresLater = {"a"}}},
          {"Down", {.requires_ = {"a"}}},
          {"Up", {.provides = {"u"}}}},
         "Component features form a dependency cycle among: A B"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetHarness h(c.managers);
        EXPECT_FALSE(h.ok);
        EXPECT_STREQ(h.set.LastError().CStr(), c.error);
        // A refused set must not hold half-built stages that a caller could run.
        EXPECT_EQ(h.set.AddStages().Count(), 0u);
        EXPECT_EQ(h.set.RemoveStages().Count(), 0u);
        // A refused set still tears its managers down (highest id first).
        h.log.clear();
        h.set.ShutdownAll(h.set.Present());
        EXPECT_EQ(h.log.size(), c.managers.size());
    }
}

TEST(ComponentManagerSet, PhasesFollowIdOrderAndTeardownFollowsRemoveStages)
{
    // B depends on A and C on nobody, which gives the layers [A C][B] and the removal order [B][A
    // C].
    SetHarness h({{"A", {.provides = {"f"}}}, {"B", {.requires_ = {"f"}}}, {"C", {}}});
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.log, (std::vector<std::string>{"configure A", "configure B", "configure C", "init A", "init B",
                                               "init C"}));
    EXPECT_TRUE(h.set.Manager(0)->IsInitialised());
    h.log.clear();
    h.set.StartAll();
    h.set.StopAll();
    h.set.FreeDataAll(h.set.Present());
    h.set.ShutdownAll(h.set.Present());
    h.set.DeleteAll(h.set.Present());
    // Starting and stopping go by ascending id. Freeing, shutdown and deletion follow the removal
    // groups, highest id first within a group, so [B][A C] is walked as B, C, A.
    EXPECT_EQ(h.log, (std::vector<std::string>{"start A", "start B", "start C", "stop A", "stop B", "stop C",
                                               "free B", "free C", "free A", "shutdown B", "shutdown C", "shutdown A",
                                               "delete B", "delete C", "delete A"}));
    // The slot is emptied, so a later lookup by id gets null and not a dangling pointer.
    EXPECT_EQ(h.set.Manager(0), nullptr);
}

TEST(ComponentManagerSet, SameNameInAnyCaseTakesTheSlotAndFeatureQueriesUseProvidedMasks)
{
    std::vector<std::string> log;
    ComponentRegistries registries;
    ComponentManagerSet set(&registries);
    auto* first = new TestManager("Transform", {}, &log);
    auto* second = new TestManager("TRANSFORM", {.provides = {"f"}}, &log);
    auto* other = new TestManager("Other", {.provides = {"g"}}, &log);
    set.AddComponentManager(first);
    set.AddComponentManager(other);
    // The names differ only in case, so this manager takes over id 0 and the count stays at two.
    set.AddComponentManager(second);
    EXPECT_EQ(set.Manager(0), second);
    EXPECT_EQ(set.FindManager("transform"), second);
    EXPECT_EQ(set.ManagerCount(), 2u);
    // A replaced manager goes back to the caller: the set no longer holds it, and DeleteAll below
    // frees only the two that remain.
    delete first;
    FakeEntityManager entities;
    Entity::ComponentManagerSetUpContext c;
    c.entityManager = &entities;
    ASSERT_TRUE(set.SetUp(c));

    // Covers ids 0 and 1, the replacement and "Other", so the collected mask must hold both
    // features.
    ComponentMask both;
    both.Set(0);
    both.Set(1);
    uint32_t f = uint32_t(registries.features.FindIdByName("f"));
    uint32_t g = uint32_t(registries.features.FindIdByName("g"));
    FeatureMask all = Entity::CollectFeatureMask(set, both);
    EXPECT_TRUE(all.Test(f));
    EXPECT_TRUE(all.Test(g));
    ComponentMask onlyOther;
    onlyOther.Set(1);
    EXPECT_FALSE(Entity::AnyComponentProvidesFeature(set, onlyOther, f));
    EXPECT_TRUE(Entity::AnyComponentProvidesFeature(set, both, f));
    EXPECT_EQ(set.Providers(f).Count(), 1u);
    // The provider mask names the slot of the replacement; the manager it displaced declared no
    // feature.
    EXPECT_TRUE(set.Providers(f).Test(0));
    // There is no harness here, so the test has to free the managers itself.
    set.DeleteAll(set.Present());
}
