/*
 * Drives LuaComponentManager against a real main script state, using a Lua module that logs the
 * calls it receives. The fixture starts the script manager, runs the module's source, builds a
 * World over a fake script host, and lets a test create the manager through Make(). Tests then
 * compare the log, the returned results and errors, and the height of the Lua stack before and
 * after. The module's probe() reads the host through g_host, which has to name the host of the
 * world under test for the log's scope marks to be right. The last test puts the component into a
 * whole world and makes its batch call raise inside the entity manager.
 */
#include "kestro/src/core/worlds/LuaComponentManager.h"

#include "core/tasks/TaskTestSupport.h"
#include "core/worlds/TestGameWorld.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaSpecValue.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kestro::Lua;

namespace
{
// A global because Probe is a plain C function called from Lua and has no way to reach the
// fixture. While it is null, Probe reports that the call is out of scope.
FakeScriptHost* g_host = nullptr;

// probe(): records whether the call runs in the world's scope, and on which thread.
int Probe(lua_State* L)
{
    // In scope means both that a world is current and that a reference is held. The two pushed
    // values become probe()'s two results because the function returns 2.
    lua_pushboolean(L, g_host && g_host->current != nullptr && g_host->refs > 0);
    lua_pushboolean(L, TaskScheduler::IsAffinityThread(kTaskAffinityMain));
    return 2;
}

// Hands itself out instead of a new object and merely counts releases. This lets Make() check that
// Construct gave back exactly one reference, and then delete the object itself.
class TableReference final : public Entity::ScriptTableReference
{
public:
    explicit TableReference(const LuaRef& t) : table(t) {}
    ScriptTableReference* NewReference() override { return this; }
    void Release() override { ++releases; }
    const LuaRef* ScriptTable() const override { return &table; }
    LuaRef table;
    int releases = 0;
};

// A module that logs every call into the global `log` as "name:args:inScope".
const char* kModule = R"(
log = {}
local function note(s) local inScope = probe() log[#log + 1] = s .. (inScope and "" or "!") end
local M = {}
M.__index = M
function M.new(m) return setmetatable({}, m) end
function M:Construct(id) note("Construct:" .. id) end
M.Configure = { "not a function" }
function M:Init(t) note("Init:" .. tostring(t == worldTable)) end
M.OnWorldDeactivation = setmetatable({}, { __call = function() note("OnWorldDeactivation") end })
function M:Shutdown() note("Shutdown") end
function M:AddComponentsToEntities(batch)
  note("Add:" .. #batch .. ":" .. batch[1].entityID .. ":" .. tostring(batch[1].tParams))
  return answer()
end
function M:RemoveComponentFromEntities(ids) note("Remove:" .. table.concat(ids, ",")) end
function M:AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(batch)
  local inScope = probe()
  log[#log + 1] = "Features" .. (inScope and "!" or "")
  batch[1].tRequirements = { [1001] = 3, [1002] = { 4, 5 } }
  batch[3].tRequirements = { [7] = "x", [8] = { 200 } }
end
function M:Advance(dt, real)
  local inScope, main = probe()
  note("Advance:" .. dt .. ":" .. real .. ":" .. tostring(main))
end
function M:Broken() error("broken on purpose") end
package.loaded["components.test.thing"] = M
)";

// Members are destroyed after TearDown, when the script state is already shut down, so whatever
// refers to that state has to be let go in TearDown by hand.
struct LuaComponentManagerFixture : ::testing::Test
{
    void SetUp() override
    {
        Kestro::LuaManager::Start(0x1000000, LuaManagerSettings{});
        holder = Kestro::LuaManager::MainStateHolder();
        L = holder->State();
        lua_register(L, "probe", Probe);
        ASSERT_EQ(luaL_dostring(L, kModule), 0) << lua_tostring(L, -1);
        // The same table is stored twice, as the Lua global worldTable and in the C++ reference.
        // The module's Init compares its argument with the global, so "Init:true" proves the
        // identical table came through and not a copy.
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "worldTable");
        LuaRef::Pop(worldTable, L);
        params.scriptHost = &host;
        world = new World(params);
        g_host = &host;
    }
    void TearDown() override
    {
        // The order matters: the manager goes before the world it was constructed with, and the
        // table reference is released while the state it belongs to still runs.
        g_host = nullptr;
        delete manager;
        delete world;
        worldTable.Release();
        Kestro::LuaManager::Shutdown();
    }
    // The module sits in package.loaded under a lower-case key while this default name has
    // capitals, so tests using it also depend on the manager finding one from the other.
    void Make(const char* module = "Components.Test.Thing")
    {
        manager = new LuaComponentManager(fStringA(module), holder);
        TableReference* reference = new TableReference(worldTable);
        manager->Construct(world, nullptr, reference);
        EXPECT_EQ(reference->releases, 1);
        delete reference;
    }
    // Reads and empties the log. Tests call it once after Make() to drop the "Construct:-1" entry,
    // so that later comparisons see just their own calls.
    std::string Log()
    {
        luaL_dostring(L, "return table.concat(log, ' ')");
        // Copied before the pop, because Lua may collect the string once it is off the stack.
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        luaL_dostring(L, "log = {}");
        return s;
    }
    // Replaces the global answer(), which the module looks up at the moment of the call. The
    // script's reply can therefore change from case to case without building the manager again.
    void SetAnswer(const char* body)
    {
        const std::string chunk = std::string("function answer() ") + body + " end";
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0);
    }
    // The scope is gone and the stack as it was.
    void ExpectRestored(int top)
    {
        EXPECT_EQ(host.current, nullptr);
        EXPECT_EQ(host.refs, 0);
        EXPECT_EQ(lua_gettop(L), top);
    }

    FakeScriptHost host;
    WorldCreateParams params;
    World* world = nullptr;
    LuaStateHolder* holder = nullptr;
    lua_State* L = nullptr;
    LuaRef worldTable;
    LuaComponentManager* manager = nullptr;
};

TEST(LuaComponentManagerNames, ComponentNameIsTheModuleNameAfterItsLastDot)
{
    // The last two cases are the edges: with no dot the whole name is used, and with a dot at the
    // end the name is empty.
    const char* cases[][2] = {
        {"Components.Cameras.CameraAttachPoint", "CameraAttachPoint"},
        {"Components.RideSeat", "RideSeat"},
        {"Plain", "Plain"},
        {"Components.", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(LuaComponentManager::ComponentNameOf(fStringA(c[0])).CStr(), c[1]) << c[0];
}

TEST_F(LuaComponentManagerFixture, LifecycleCallsTheInstanceInTheWorldScope)
{
    Make();
    ASSERT_TRUE(manager->IsValid());
    EXPECT_TRUE(manager->IsLuaComponent());
    EXPECT_STREQ(manager->GetName().CStr(), "Thing");
    // Registered in the world's script table under the component name.
    ASSERT_EQ(luaL_dostring(L, "return worldTable.Thing ~= nil and getmetatable(worldTable.Thing) ~= nil"), 0);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    const int top = lua_gettop(L);
    manager->Configure();
    // The module's Configure is a table and is not called, so both threads are the ones the
    // manager has without a script's choice.
    EXPECT_EQ(manager->GetAddThread(), ComponentThread::Main);
    EXPECT_EQ(manager->GetRemoveThread(), ComponentThread::Main);
    manager->Init(nullptr, world, nullptr);
    manager->OnWorldActivation(nullptr, nullptr);
    manager->OnWorldDeactivation(nullptr, nullptr);
    fLiteArray<EntityID> ids;
    ids.PushBack(4);
    ids.PushBack(9);
    manager->RemoveComponentFromEntities(ids);
    manager->Shutdown();
    // Construct ran with the id -1 (no manager set); Configure (a table) and the missing
    // OnWorldActivation were skipped; a callable table was called.
    EXPECT_EQ(Log(), "Construct:-1 Init:true OnWorldDeactivation Remove:4,9 Shutdown");
    // A call made out of scope would have left a "!" after its entry. With none in the log, every
    // logged call ran in the world's scope, and here that scope must be closed again.
    ExpectRestored(top);
}

TEST_F(LuaComponentManagerFixture, AdditionAnswersGiveTheResultAndText)
{
    Make();
    Log();
    struct Case
    {
        const char* answer;
        bool result;
        const char* error;
    };
    // A failure's text is the full module name, a colon, the script's message and a full stop. The
    // message is used only when it is a string, so the number 7 gives the unknown error. The level
    // 0 passed to error() keeps Lua from putting a source position before "bad spec", which makes
    // the text comparable.
    const Case cases[] = {
        {"return true", true, ""},
        {"return false, 'no room'", false, "Components.Test.Thing: no room."},
        {"return false, 7", false, "Components.Test.Thing: Unknown Lua error."},
        {"return false", false, "Components.Test.Thing: Unknown Lua error."},
        {"return nil", false, "Components.Test.Thing: Unknown Lua error."},
        {"return", false, "Components.Test.Thing: Unknown Lua error."},
        {"error('bad spec', 0)", false, "Components.Test.Thing: bad spec."},
    };
    LuaRef specValue;
    LuaRef::FromString(specValue, L, fStringA("spec"));
    LuaSpecValue spec(specValue);
    Entity::ScriptAddBatch batch;
    // The module logs batch size, entity id and parameters, so this single entry shows up as
    // "Add:1:42:spec".
    batch.PushBack({EntityID(42), &spec});
    const int top = lua_gettop(L);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        SetAnswer(c.answer);
        fStringA error;
        EXPECT_EQ(manager->AddComponentsToEntities(batch, &error), c.result);
        EXPECT_STREQ(error.CStr(), c.error);
        // Holds for the raising case too, since the module logs before it calls answer(). It also
        // shows that a failed call is not tried a second time.
        EXPECT_EQ(Log(), "Add:1:42:spec");
        ExpectRestored(top);
    }
}

TEST_F(LuaComponentManagerFixture, RequirementsOnOtherEntitiesAreReadFromTheBatchTable)
{
    Make();
    Log();
    // All three entries use entity id 1, so the lists can be told apart by position alone. Lua
    // counts from 1: what the module writes to batch[1] is expected in lists[0], and batch[3] in
    // lists[2].
    Entity::OtherEntityRequirements lists[3];
    Entity::ScriptFeatureBatch batch;
    for (auto& list : lists)
        batch.PushBack({EntityID(1), nullptr, &list});
    const int top = lua_gettop(L);
    manager->AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(batch);
    // Called outside the world scope.
    EXPECT_EQ(Log(), "Features");
    ExpectRestored(top);

    // Returns the feature ids in rising order, each followed by a blank, or "missing" if the list
    // has no entry for that entity. An empty string therefore means that the entry exists and
    // names no feature.
    auto features = [](Entity::OtherEntityRequirements& list, EntityID other) {
        for (const auto& r : list)
            if (r.other == other)
            {
                std::string s;
                r.features.ForEachAscending([&](uint32_t id) { s += std::to_string(id) + " "; });
                return s;
            }
        return std::string("missing");
    };
    auto count = [](Entity::OtherEntityRequirements& list) {
        size_t n = 0;
        for (auto it = list.begin(); it != list.end(); ++it)
            ++n;
        return n;
    };
    // The module gives a single number for entity 1001 and a table of two for 1002. Both forms
    // must be read, and each becomes one entry.
    EXPECT_EQ(count(lists[0]), 2u);
    EXPECT_EQ(features(lists[0], 1001), "3 ");
    EXPECT_EQ(features(lists[0], 1002), "4 5 ");
    EXPECT_EQ(count(lists[1]), 0u);
    // A string value names no feature; an id outside the mask is dropped.
    EXPECT_EQ(features(lists[2], 7), "");
    // Expecting "" and not "missing" pins down that entity 8 keeps its entry although its one
    // feature, 200, is dropped.
    EXPECT_EQ(features(lists[2], 8), "");
}

TEST_F(LuaComponentManagerFixture, RunCallsTheFunctionInAMainThreadTaskAndSurvivesErrors)
{
    Make();
    Log();
    // Two different values, so that swapped arguments would show, and both exact in binary, so
    // that Lua prints them as 0.5 and 0.25.
    manager->SetFrameTimes(0.5f, 0.25f, 0, 0);
    const int top = lua_gettop(L);
    // Run does its work in a scheduled task, so it needs a running scheduler around it.
    RunAsMainTask(2, false, [&] {
        manager->Run(fStringA("Advance"));
        // An erroring function and a missing one still finish their task.
        manager->Run(fStringA("Broken"));
        manager->Run(fStringA("Missing"));
    });
    // Broken raises without logging and Missing has no function, which leaves one entry. Its final
    // "true" is probe()'s second result: the call ran on the main thread.
    EXPECT_EQ(Log(), "Advance:0.5:0.25:true");
    ExpectRestored(top);
}

TEST_F(LuaComponentManagerFixture, AModuleThatCannotLoadLeavesAnInvalidManagerThatDoesNothing)
{
    Make("Components.Test.Nowhere");
    EXPECT_FALSE(manager->IsValid());
    manager->Configure();
    EXPECT_EQ(manager->GetAddThread(), ComponentThread::Main);
    // Not valid: schedules nothing, so it returns outside any scheduler.
    manager->Run(fStringA("Advance"));
    manager->Init(nullptr, world, nullptr);
    manager->Shutdown();
    // The batch is left empty on purpose of no entry being needed: an invalid manager answers with
    // failure and an error text even when there is nothing to add.
    Entity::ScriptAddBatch batch;
    fStringA error;
    EXPECT_FALSE(manager->AddComponentsToEntities(batch, &error));
    EXPECT_STREQ(error.CStr(), "Components.Test.Nowhere: Unknown Lua error.");
    // Not even "Construct:-1" is there, so the module known to the state was not used in place of
    // the one that could not be found.
    EXPECT_EQ(Log(), "");
}
} // namespace

namespace
{
// A world whose set holds the script component "Thing" beside the engine's managers.
class ScriptComponentWorld final : public World
{
public:
    ScriptComponentWorld(const WorldCreateParams& params, LuaStateHolder* holder) : World(params), m_holder(holder) {}
    const WorldLoadDescription* GetLoadDescription() override { return &m_description; }
    WorldScriptInterfaces* CreateScriptInterfaces() override { return new TestScriptInterfaces(); }
    void CreateComponentManagers(ComponentManagerSet& set) override
    {
        // The engine's managers are added first and the script component after them, so the test
        // looks up its id by name and does not assume a number.
        World::CreateComponentManagers(set);
        set.AddComponentManager(new LuaComponentManager(fStringA("Components.Test.Thing"), m_holder));
    }

private:
    LuaStateHolder* m_holder;
    WorldLoadDescription m_description;
};
} // namespace

TEST_F(LuaComponentManagerFixture, AnErrorInTheEntityManagersStageLeavesNoLockHeldAndTheNextBatchIsServed)
{
    RunAsMainTask(2, false, [&] {
        // Declared before the world so that it is destroyed after it, as the world is built from
        // its params.
        WorldAppServices app;
        // This world opens its scopes on the app's host and not on the fixture's. Without the
        // switch, probe() would look at the wrong host and mark the entries with "!".
        g_host = &app.script;
        ScriptComponentWorld scripted(app.Params("Scripted"), holder);
        scripted.CreateServices();
        scripted.CreateOverlayStack(0);
        ASSERT_TRUE(scripted.SetUp(scripted.GetLoadDescription()));
        const int32_t thing = FindComponentIdByName(*scripted.GetComponentManagers(), "Thing");
        ASSERT_GE(thing, 0);
        Entity::EntityManagerImpl& em = *scripted.GetEntityManager();
        LuaRef specValue;
        LuaRef::FromString(specValue, L, fStringA("spec"));
        LuaSpecValue spec(specValue), second(specValue);
        // Drops what the world's set-up logged. From here the log gathers both batches, which are
        // compared together at the end.
        Log();
        const int top = lua_gettop(L);

        // The batch call raises inside the entity manager's stage task, under its lock.
        SetAnswer("error('bad spec', 0)");
        const EntityID broken = em.CreateEntity();
        const Entity::ComponentAddRequest request{uint32_t(thing), nullptr, &spec};
        ASSERT_TRUE(em.AddComponentsToEntity(broken, &request, 1, Entity::kNoToken));
        em.ProcessPendingRequests();
        // A batch call that raises counts as a failed addition, so the entity must not have the
        // component.
        EXPECT_FALSE(em.HasComponent(broken, uint32_t(thing)));
        // Succeeds only if the raising call gave the lock back. Unlock follows at once to leave
        // the manager free for the next batch.
        ASSERT_TRUE(em.TryLock());
        em.Unlock();
        EXPECT_EQ(app.script.current, nullptr);
        EXPECT_EQ(app.script.refs, 0);
        EXPECT_EQ(lua_gettop(L), top);

        // The stage finished its task: the next batch is served as usual.
        SetAnswer("return true");
        const EntityID served = em.CreateEntity();
        const Entity::ComponentAddRequest again{uint32_t(thing), nullptr, &second};
        ASSERT_TRUE(em.AddComponentsToEntity(served, &again, 1, Entity::kNoToken));
        em.ProcessPendingRequests();
        EXPECT_TRUE(em.HasComponent(served, uint32_t(thing)));
        // Both calls appear, the raising one and the served one, in the order they were made and
        // without a scope mark.
        EXPECT_EQ(Log(), "Add:1:" + std::to_string(broken) + ":spec Add:1:" + std::to_string(served) + ":spec");
        scripted.SetUpRender(scripted.GetLoadDescription());
        scripted.FinishLoad();
        // Set back before app goes out of scope, as g_host would otherwise point at a destroyed
        // host.
        g_host = &host;
    });
}
