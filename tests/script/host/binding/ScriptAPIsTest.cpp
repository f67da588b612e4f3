// Scripting-interface sets: the global `api` and its owner, wrapper tables, world tables,
// contexts, and boxes emptied when their set goes.
#include "../LuaManagerFixture.h"
#include "TestInterface.h"

#include "kestro/src/core/debug/ShellServices.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"

using namespace Kestro::Lua;

namespace
{
// Keeps the listeners in a list so that tests can see Attach add a set and Detach take it out
// again.
class FakeOwner final : public ScriptAPIOwner
{
public:
    void AddContentListener(ScriptAPIs* l) override { listeners.push_back(l); }
    void RemoveContentListener(ScriptAPIs* l) override { std::erase(listeners, l); }
    // The address of a plain int stands in for a resource set. Tests compare the pointer to learn
    // which provider answered, and nothing here reads through it.
    ResourceSet* GetResourceSet() override { return reinterpret_cast<ResourceSet*>(&resources); }
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    const char* Name() override { return "Demo"; }
    std::vector<ScriptAPIs*> listeners;
    int resources = 0;
    Kestro::Shell::ShellServices services;
};

class FakeWorld final : public ScriptContext, public ScriptResourceService
{
public:
    void* FindService(uint32_t typeId) override
    {
        // The cast has to come before the conversion to void*. This class has two bases, whose
        // parts may lie at different addresses, and a receiver that casts the void* back to
        // ScriptResourceService needs the address of exactly that part.
        return typeId == ScriptResourceService::kTypeId ? static_cast<ScriptResourceService*>(this) : nullptr;
    }
    ResourceSet* GetResourceSet() override { return reinterpret_cast<ResourceSet*>(&resources); }
    int resources = 0;
};

class TestSet : public ScriptAPIs
{
public:
    // The two modules are of one class under different names, so a test can tell whether a call
    // reached its own object or the other one.
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("test", &test);
        AddModule("alpha", &alpha);
    }
    TestInterface test;
    TestInterface alpha;
};

class ScriptAPIsTest : public LuaManagerTest
{
protected:
    LuaStateHandle Main() { return LuaStateHandle(Kestro::LuaManager::MainStateHolder()); }
    FakeOwner owner;
};

TEST_F(ScriptAPIsTest, TheFirstSetOwnsApiAndASecondOneOnlyWraps)
{
    TestSet first, second;
    first.Attach(&owner);
    second.Attach(&owner);
    EXPECT_EQ(owner.listeners.size(), 2u);
    first.AttachToState(Main());
    // `api` is already there, so the second set must leave it alone: its `owner` field still holds
    // the address of the first.
    second.AttachToState(Main());
    lua_getglobal(L, "api");
    lua_getfield(L, -1, "owner");
    EXPECT_EQ(lua_touserdata(L, -1), &first);
    lua_pop(L, 2);
    // Detaching a set that does not own `api` leaves the global in place. It becomes nil when the
    // owning set detaches.
    second.DetachFromState(Main());
    EXPECT_EQ(Run("assert(api and api.test.Constant == 22)"), "");
    first.DetachFromState(Main());
    EXPECT_EQ(Run("assert(api == nil)"), "");
    first.Detach();
    second.Detach();
    EXPECT_TRUE(owner.listeners.empty());
    EXPECT_FALSE(first.IsAttached());
}

TEST_F(ScriptAPIsTest, WrappersCacheClosuresRefuseAssignmentAndHideTheirMetatable)
{
    TestSet set;
    set.Attach(&owner);
    set.AttachToState(Main());
    // Reading a method twice gives the same closure, so the wrapper keeps it. The call uses a dot,
    // and 7 still arrives as the first argument because the wrapper supplies the object. A
    // `__metatable` field makes getmetatable return its text and setmetatable raise an error.
    EXPECT_EQ(Run("assert(api.test.SetValue == api.test.SetValue)\n"
                  "assert(api.test.SetValue(7) == 7)\n"
                  "assert(getmetatable(api.test) == 'Scripts may NOT modify API metatables, by design.')\n"
                  "assert(not pcall(setmetatable, api.test, {}))"),
              "");
    EXPECT_EQ(set.test.value, 7);
    EXPECT_EQ(set.alpha.value, 0);
    EXPECT_EQ(Run("local x = 1\napi.test.Probe = x", "=script"), "script:2: Scripts may NOT modify the API, by design.");
    EXPECT_EQ(set.test.Owner(), &set);
    set.DetachFromState(Main());
    set.Detach();
}

TEST_F(ScriptAPIsTest, WrappingAgainWrapsOnlyNewObjects)
{
    TestSet set;
    set.Attach(&owner);
    set.AttachToState(Main());
    ASSERT_EQ(Run("first = api.test"), "");
    TestInterface late;
    set.AddModule("late", &late);
    // The refusal to assign belongs to the wrappers inside `api`, so writing to `api` itself must
    // not give that message.
    ASSERT_EQ(Run("api.late = nil", "=x").find("Scripts may NOT"), std::string::npos);
    lua_getglobal(L, "api");
    lua_pushstring(L, "late");
    // Puts a bare box under the new name with a raw write, the form in which WrapModules finds an
    // object that has no wrapper yet.
    LuaScript::PushBoxOf<TestInterface>(L, &late);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    set.WrapModules(Main());
    // The wrapper saved before the second pass is still the one in `api`, while the new object now
    // takes dot calls like the others.
    EXPECT_EQ(Run("assert(api.test == first)\nassert(api.late.SetValue(3) == 3)"), "");
    EXPECT_EQ(late.value, 3);
    set.DetachFromState(Main());
}

TEST_F(ScriptAPIsTest, AWorldSetTakesColonCallsAndInitialisesOncePerContext)
{
    TestSet set;
    set.Attach(&owner);
    LuaRef table;
    // This set fills a table given by the caller instead of the global `api`. Its methods are
    // called with a colon, so the script passes the object itself and 9 is the argument after it.
    LuaRef::NewTable(table, L);
    set.AttachToTable(Main(), table);
    set.WrapModulesInTable(Main(), table);
    FakeWorld world;
    set.SetContext(&world);
    // Setting the same context again must not initialise the modules a second time, so the count
    // stays at 1.
    set.SetContext(&world);
    EXPECT_EQ(set.test.initialiseCalls, 1);
    EXPECT_EQ(set.test.GetResourceSet(), reinterpret_cast<ResourceSet*>(&world.resources));
    table.Push(L);
    lua_setglobal(L, "world");
    EXPECT_EQ(Run("assert(world.test:SetValue(9) == 9)"), "");
    EXPECT_EQ(set.test.value, 9);
    // The context's resource set is used while there is a context. Without one the lookup falls
    // back to the owner, and an interface that belongs to no set, like `lone` below, gets null.
    set.SetContext(nullptr);
    EXPECT_EQ(set.test.GetResourceSet(), reinterpret_cast<ResourceSet*>(&owner.resources));
    set.Advance(1000, 500);
    EXPECT_EQ(set.alpha.lastScaled, 500);
    set.UnregisterModules(Main());
    set.Detach();
    TestInterface lone;
    EXPECT_EQ(lone.GetResourceSet(), nullptr);
}

TEST_F(ScriptAPIsTest, ADestroyedSetLeavesKeptMethodsRaisingInsteadOfReachingFreedObjects)
{
    // The table is held outside the inner block, and the script keeps a wrapper and a method in
    // globals, so all of them outlive the set and its objects.
    LuaRef table;
    LuaRef::NewTable(table, L);
    table.Push(L);
    lua_setglobal(L, "world");
    {
        auto set = std::make_unique<TestSet>();
        set->Attach(&owner);
        set->AttachToTable(Main(), table);
        set->WrapModulesInTable(Main(), table);
        ASSERT_EQ(Run("kept = world.test; keptMethod = world.test.SetValue; assert(kept:SetValue(1) == 1)"), "");
        // The modules are unregistered while the set and its objects still exist.
        set->UnregisterModules(Main());
        set->Detach();
    }
    // Both kept values still refer to a box, which is now empty. The call has to end in a Lua
    // error, whether it goes through the wrapper or through the method saved on its own with nil
    // as its object.
    EXPECT_NE(Run("kept:SetValue(2)").find("called without its object"), std::string::npos);
    EXPECT_NE(Run("keptMethod(nil, 2)").find("called without its object"), std::string::npos);
}
} // namespace
