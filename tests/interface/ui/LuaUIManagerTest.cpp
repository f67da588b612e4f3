// The interface manager and movie wrappers as scripts drive them, without movies: controllers
// through their life (Advance fixed at Init, each Shutdown once), wrappers advanced when their
// object has an Advance, and event listeners that queue only their names, hand events out oldest
// first, and undo their link with the wrapper whichever of the two goes first.
#include "../../script/host/LuaManagerFixture.h"
#include "interface/movies/UIDataValue.h"
#include "interface/ui/LuaUIManager.h"
#include "interface/ui/LuaUIWrapper.h"

#include <memory>

using namespace Kestro::UserInterface;

namespace
{
class InterfaceScriptManager : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        ASSERT_TRUE(UIDataValue::CreatePool());
        context = std::make_unique<UIScriptContext>(nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        Run("collectgarbage(); collectgarbage()");
        context.reset();
        LuaManagerTest::TearDown();
    }
    // A wrapper without a movie, as a script object in the global of that name.
    LuaUIWrapper* PushWrapper(const char* global)
    {
        auto* wrapper = new LuaUIWrapper(nullptr, nullptr);
        LuaScript::PushObject(L, wrapper);
        Kestro::Lua::lua_setglobal(L, global);
        return wrapper;
    }
    std::unique_ptr<UIScriptContext> context;
};
}  // namespace

TEST_F(InterfaceScriptManager, ControllersRunThroughTheirLifeOnce)
{
    ASSERT_EQ(Run(R"(
        local UIManager = require('UIManager')
        assert(UIManager.Priority_Camera == 1 and UIManager.Priority_EditorInvalid == 2 and UIManager.Priority_Editor == 3)
        manager = UIManager.new()
        log = {}
        local function note(text) log[#log + 1] = text end
        first = {
            Init = function(self, env) note('init first'); assert(env.uiManager == manager); environment = env end,
            Advance = function(self) note('advance first') end,
            PrepareToShutdown = function(self) note('prepare first') end,
            Shutdown = function(self) note('shutdown first'); manager:Shutdown() end,
        }
        -- An Advance added once Init has run is never called.
        late = { Init = function(self) self.Advance = function() note('advance late') end end }
        manager:Init({ first, late })
        manager:Advance()
        manager:PrepareToShutdown()
        manager:Shutdown()
        manager:Shutdown()
    )"), "");
    ASSERT_EQ(Run(R"(
        local expected = { 'init first', 'advance first', 'prepare first', 'shutdown first' }
        assert(#log == #expected, table.concat(log, ', '))
        for i = 1, #expected do assert(log[i] == expected[i], table.concat(log, ', ')) end
    )"), "");
    LuaUIManager* manager = context->CurrentManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->ControllerCount(), 0u) << "Shutdown empties the list";
    EXPECT_FALSE(manager->HasEnvironment());
    EXPECT_EQ(manager->Advances(), 1u);
    // "delete" forgets it; scripts may still hold it.
    ASSERT_EQ(Run("manager:delete()"), "");
    EXPECT_EQ(context->CurrentManager(), nullptr);
    ASSERT_EQ(Run("assert(manager.Advance ~= nil); manager:Init({})"), "") << "an empty Init still makes the environment";
    EXPECT_TRUE(manager->HasEnvironment());
    EXPECT_NE(Run("other = require('UIManager').new(); other:Init({ {} })").find("attempt to call"), std::string::npos)
        << "a controller without Init is a script error";
    ASSERT_EQ(Run("manager:Shutdown(); other:Shutdown(); other:delete(); manager = nil; other = nil"), "");
}

TEST_F(InterfaceScriptManager, WrappersWithAnAdvanceAreAdvancedEveryFrame)
{
    ASSERT_EQ(Run("manager = require('UIManager').new(); manager:Init({}); advanced = { a = 0, b = 0 }"), "");
    LuaUIWrapper* a = PushWrapper("a");
    LuaUIWrapper* b = PushWrapper("b");
    LuaUIManager* manager = context->CurrentManager();
    manager->AddWrapper(a);
    manager->AddWrapper(b);
    // Each wrapper's object: a table over its box, one with an Advance, one without.
    ASSERT_EQ(Run(R"(
        objectA = setmetatable({ box = a }, { __index = { Advance = function(self) advanced.a = advanced.a + 1 end } })
        objectB = { box = b }
    )"), "");
    for (const auto& [object, wrapper] : {std::pair{"objectA", a}, std::pair{"objectB", b}})
    {
        Kestro::Lua::lua_getglobal(L, object);
        Kestro::Lua::lua_pushnil(L);
        wrapper->BindScriptObject(L, Kestro::Lua::lua_gettop(L) - 1, Kestro::Lua::lua_gettop(L));
        Kestro::Lua::lua_settop(L, 0);
    }
    EXPECT_TRUE(a->Advancing());
    EXPECT_FALSE(b->Advancing());
    ASSERT_EQ(Run("manager:Advance(); manager:Advance(); assert(advanced.a == 2 and advanced.b == 0)"), "");
    ASSERT_EQ(Run("a:Destroy(); manager:Advance(); assert(advanced.a == 2, 'a destroyed wrapper has no object')"), "");
    EXPECT_FALSE(a->IsOpen());
    ASSERT_EQ(Run("assert(a:GetMovieName() == '' and not a:IsLoaded() and not a:IsAdvancing())"), "");
    ASSERT_EQ(Run("a = nil; b = nil; objectA = nil; objectB = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(manager->WrapperCount(), 1u) << "the collected wrapper left the manager; b is still held by its object";
    b->Destroy();
    ASSERT_EQ(Run("manager:Shutdown(); manager:delete(); manager = nil"), "");
}

TEST_F(InterfaceScriptManager, ListenersQueueTheirNamesAndUndoTheirLinkWhicheverGoesFirst)
{
    LuaUIWrapper* wrapper = PushWrapper("wrapper");
    ASSERT_EQ(Run("listener = wrapper:GetEventListener('Clicked', 'Moved', 'Clicked'); none = nil"), "");
    UIEventListener* listener = wrapper->Listener();
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(listener->Accepts(SymbolHandle("Clicked")));
    const auto send = [&](UIEventListener* to, const char* name, std::initializer_list<int> values) {
        UIDataValueRef args = UIDataValue::CreateArray(uint32_t(values.size()));
        for (int v : values)
            UIDataValue::ArrayAppend(args, UIDataValue::CreateInt(v));
        to->OnMovieEvent(nullptr, SymbolHandle(name), static_cast<UIDataValueRef&&>(args));
    };
    send(listener, "Clicked", {1, 2});
    send(listener, "Ignored", {3});
    send(listener, "Moved", {});
    ASSERT_EQ(Run(R"(
        local name, x, y = listener:PullNextEvent()
        assert(name == 'Clicked' and x == 1 and y == 2)
        local moved, extra = listener:PullNextEvent()
        assert(moved == 'Moved' and extra == nil, 'an empty array gives the name alone')
        assert(select('#', listener:PullNextEvent()) == 0, 'nothing pending')
    )"), "");
    EXPECT_EQ(listener->EventsPulled(), 2u);

    // A second listener takes the movie's sink; the first one hears nothing more.
    ASSERT_EQ(Run("second = wrapper:GetEventListener('Moved')"), "");
    UIEventListener* second = wrapper->Listener();
    ASSERT_NE(second, listener);
    // The first is collected without "Release": the wrapper's listener stays the second.
    ASSERT_EQ(Run("listener = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(wrapper->Listener(), second);
    ASSERT_EQ(Run("second:Release()"), "");
    EXPECT_EQ(wrapper->Listener(), nullptr);

    // The wrapper goes first: a later "Release" of its listener touches nothing freed.
    ASSERT_EQ(Run("third = wrapper:GetEventListener('Moved'); wrapper = nil; collectgarbage(); collectgarbage()"), "");
    ASSERT_EQ(Run("third:Release(); assert(select('#', third:PullNextEvent()) == 0)"), "");
}
