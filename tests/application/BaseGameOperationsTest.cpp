// BaseGame's operations outside the frame: the world provider over a resource context, the
// services record worlds are made with, the frame hooks and their handlers, and the game-speed
// step that keeps the script manager's link set on the current debug channel.
#include "application/BaseGame.h"
#include "application/EngineStartDesc.h"
#include "application/FrameHookHandler.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/linkset/fLinkSet.h"
#include "kestro/src/core/log/fDebugMessageChannel.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/platform/DebugOutput.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/world/TriggerManager.h"
#include "world/FakeWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Loaded resources by (lower-case name, extension), each with its type; a resource without data
// is known to its archive but not loaded.
class DescriptionProvider final : public ResourceProvider
{
public:
    // The references are detached in the destructor's body, while m_entries still holds the
    // entries. Members are destroyed after the body, so leaving this to the base class would come
    // too late.
    ~DescriptionProvider() override { DetachReferences(); }
    // Adding the same name, in any case, with the same type replaces the earlier entry.
    void Add(const char* name, ResourceTypeDesc* type, bool loaded = true)
    {
        auto entry = std::make_unique<ResourceEntry>();
        // A loaded entry needs a data value that is not 1, and its own address gives a different
        // one for each entry without a real description behind it. The value 1 stands for known
        // but not loaded.
        entry->data = loaded ? reinterpret_cast<uint64_t>(entry.get()) + 16 : 1;
        std::string lower(name);
        // tolower is undefined for negative values, hence the cast through unsigned char.
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // The extension hash is part of the key, so one name can exist under several types. The
        // item keeps the spelling it was added with: "MyPark" is found as "mypark" but listed as
        // "MyPark".
        m_entries[{lower, type->ExtensionHash()}] = Item{name, type, std::move(entry)};
    }
    // Entries that are not loaded are returned too, so a caller has to look at the data and not
    // just at the pointer. The provider keeps ownership of the entry.
    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t) override
    {
        // The symbol has to be lowered just as Add lowers its names, or the map lookup misses.
        const ResourceLowerSymbol lowered(symbol);
        const char* lowerSymbol = lowered.Text();
        auto it = m_entries.find({lowerSymbol, extensionHash});
        return it == m_entries.end() ? nullptr : it->second.entry.get();
    }
    // The filter text is ignored and every entry is visited, loaded or not, with its type.
    // Choosing world descriptions and dropping unloaded ones is left to the code under test.
    void EnumerateResources(ResourceEnumerator& visitor, const fStringA&) override
    {
        for (auto& [key, item] : m_entries)
            visitor.VisitResource(item.name.c_str(), item.type->Extension().CStr(), item.entry->Data(), item.type);
    }
    void VisitArchives(ResourceArchiveVisitor&, void*, void*) override {}
    // This provider contains no others, so it finds itself at depth 1 and anything else at 0.
    uint32_t DepthOf(const ResourceProvider* other) override { return other == this ? 1 : 0; }
    void VisitArchiveNames(ResourceArchiveNameVisitor&) override {}
    int64_t GetMemoryUse(const fStringA&, uint64_t&, uint64_t&) override { return -1; }
    bool RequestPart(const fStringA&, const fStringA&, int32_t, float) override { return true; }
    bool ReleasePart(const fStringA&) override { return true; }
    bool IsPartLoaded(const fStringA&) override { return false; }
    bool HasPart(const fStringA&) override { return false; }

private:
    struct Item
    {
        std::string name;
        // Not owned. The type descriptions are members of the fixture, which outlive the context
        // released in TearDown.
        ResourceTypeDesc* type;
        std::unique_ptr<ResourceEntry> entry;
    };
    std::map<std::pair<std::string, uint32_t>, Item> m_entries;
};

// Worlds come from the fake factory. Once the BaseGame destructor runs, the factory is gone and
// DestroyWorld no longer reaches this override, so the test that loads a world calls
// ShutdownSystems first.
class TestGame final : public BaseGame
{
public:
    TestGame() : BaseGame(fArray<fStringA>()) {}
    void* GetGameServices() override { return nullptr; }
    void SetResourceContext(ResourceContext* context) { m_resourceContext = context; }
    World* CreateWorld(const fStringA& name) override { return factory.CreateWorld(name); }
    void DestroyWorld(World* world) override { factory.DestroyWorld(world); }
    using BaseGame::AdvanceQuitSequence;
    FakeWorldFactory factory;
};

// Keeps the order of the names, so comparing the result also checks the sorting.
std::vector<std::string> Names(const fArray<fStringA>& names)
{
    std::vector<std::string> out;
    for (const fStringA& n : names)
        out.emplace_back(n.CStr());
    return out;
}

struct WorldProviderFixture : ::testing::Test
{
    void SetUp() override
    {
        context = new ResourceContext(2);
        first = new DescriptionProvider();
        second = new DescriptionProvider();
        // Descriptions in both slots; "MyPark" in both is listed once.
        first->Add("MyPark", &worldDesc);
        first->Add("Lake", &worldDesc);
        // The name contains "park" and the extension "world2" begins with "world", so a search
        // that matched extensions by prefix would wrongly list it.
        first->Add("Parkland", &texture);  // not a world description
        first->Add("Unloaded", &worldDesc, false);
        second->Add("PARKS", &worldDesc);
        second->Add("MyPark", &worldDesc);
        context->SetSlot(0, first);
        context->SetSlot(1, second);
        // The context keeps the providers in its slots, so the fixture gives up its own references
        // here and TearDown has just the context to release.
        Release(first);
        Release(second);
        game.SetResourceContext(context);
    }
    void TearDown() override { Release(context); }

    ResourceTypeDesc worldDesc{"Kestro", "WorldDesc", 24, fStringA("world")};
    ResourceTypeDesc texture{"Kestro", "Texture", 1, fStringA("world2")};
    ResourceContext* context = nullptr;
    DescriptionProvider* first = nullptr;
    DescriptionProvider* second = nullptr;
    TestGame game;
};

TEST_F(WorldProviderFixture, ListsAndFindsDescriptionNamesSortedOnce)
{
    fArray<fStringA> all;
    game.ListWorlds(all);
    // "Unloaded" is missing because it has no data, "Parkland" because of its type. The names come
    // from both slots, so the sorting has to span them.
    EXPECT_EQ(Names(all), (std::vector<std::string>{"Lake", "MyPark", "PARKS"}));
    fArray<fStringA> found;
    // "park" matches inside "MyPark" and, in another case, at the start of "PARKS": the search is
    // for a part of the name and ignores case.
    game.FindWorlds(found, "park");
    EXPECT_EQ(Names(found), (std::vector<std::string>{"MyPark", "PARKS"}));
    fArray<fStringA> none;
    game.FindWorlds(none, "desert");
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(WorldProviderFixture, OnlyALoadedDescriptionIsAvailable)
{
    const struct
    {
        const char* name;
        bool available;
    } cases[] = {{"MyPark", true}, {"myPARK", true}, {"PARKS", true}, {"Unloaded", false},
                 {"Parkland", false}, {"Nowhere", false}, {"", false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(game.IsWorldAvailable(c.name), c.available) << c.name;
        // The second form takes a pointer to a string and must give the same answer as the first;
        // a null pointer counts as not available.
        const fStringA name(c.name);
        EXPECT_EQ(game.IsWorldAvailableByName(&name), c.available) << c.name;
    }
    EXPECT_FALSE(game.IsWorldAvailableByName(nullptr));
    WorldManager worlds(&game, context);
    // The world manager's own lookup follows the same rule: any case will do, but the description
    // must be loaded.
    EXPECT_NE(worlds.FindWorldDescription("mypark"), nullptr);
    EXPECT_EQ(worlds.FindWorldDescription("Unloaded"), nullptr);
    // This game is given no resource context, so its queries have to answer "not available" and an
    // empty list.
    TestGame noResources;
    EXPECT_FALSE(noResources.IsWorldAvailable("MyPark"));
    fArray<fStringA> names;
    noResources.ListWorlds(names);
    EXPECT_TRUE(names.IsEmpty());
}

TEST(BaseGameOperations, EveryWorldSharesTheEntityCounterAndRegistries)
{
    TestGame game;
    WorldServices a;
    WorldServices b;
    game.FillWorldServices(a, fStringA("A"));
    game.FillWorldServices(b, fStringA("B"));
    EXPECT_STREQ(a.name.CStr(), "A");
    EXPECT_EQ(a.game, &game);
    // Asserted, not just expected, because the counter is read through this pointer below.
    ASSERT_NE(a.entityIdCounter, nullptr);
    // Both worlds draw entity ids from one counter, so an id taken in one is not handed out again
    // in the other.
    EXPECT_EQ(a.entityIdCounter, b.entityIdCounter);
    // Still 1 after two fills: filling the services takes no id.
    EXPECT_EQ(a.entityIdCounter->load(), 1u);
    ASSERT_NE(a.registries, nullptr);
    EXPECT_EQ(a.registries, b.registries);
}

// Must be made with new, since Release deletes it. The log and the release count live outside, so
// they can be read after the handler is gone.
struct CountingHandler final : FrameHookHandler
{
    CountingHandler(std::vector<std::string>* log, const char* name, int* released)
        : log(log), name(name), released(released)
    {
    }
    void OnFrameHook() override { log->push_back(name); }
    void Release() override
    {
        // Counted before the delete, because the pointer to the count is itself a member.
        ++*released;
        delete this;
    }
    std::vector<std::string>* log;
    const char* name;
    int* released;
};

struct FrameEndListener final : FrameListener
{
    explicit FrameEndListener(std::vector<std::string>* log) : log(log) {}
    void OnFrameEnd() override { log->push_back("listener"); }
    void OnNotify() override { log->push_back("notify"); }
    std::vector<std::string>* log;
};

TEST(BaseGameOperations, FrameHooksRunTheirHandlersAndTheApplicationReleasesThem)
{
    std::vector<std::string> log;
    int released = 0;
    // Declared before the game's block, as are the log and the count: the listener is not removed
    // from the broadcaster, so it has to outlive the game.
    FrameEndListener listener(&log);
    {
        TestGame game;
        // The game takes over the handler here; the test does not delete it.
        game.GetBeginFrameHandlers().Insert(1, new CountingHandler(&log, "begin", &released));
        game.GetEndFrameHandlers().Insert(1, new CountingHandler(&log, "end", &released));
        game.GetAppStateBroadcaster().Add(&listener);
        game.BeginFrameHooks();
        EXPECT_EQ(log, (std::vector<std::string>{"begin"}));
        log.clear();
        game.EndFrameHooks();
        // The end handlers run before the listeners.
        EXPECT_EQ(log, (std::vector<std::string>{"end", "listener"}));
        log.clear();
        game.NotifyFrameListeners();
        // The listener's other callback: notifying does not run OnFrameEnd a second time.
        EXPECT_EQ(log, (std::vector<std::string>{"notify"}));
        // Running a handler does not use it up. Both are released when the game is destroyed at
        // the end of the block.
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 2);
}

// Does nothing on a notification, as the test looks only at which channels are linked.
class RecordingLinkSet final : public fLinkSet
{
public:
    void Notify(fLinkNotifyArgs&) override {}
};

TEST(BaseGameOperations, TheGameSpeedStepLinksEachNewDebugChannelOnceAndKeepsEarlierOnes)
{
    // The current channel is global, and the two made here are locals. The old one has to be put
    // back before they are destroyed, or the global would point at dead objects.
    fDebugMessageChannel* const previous = fDebugMessageChannel::Current();
    fDebugMessageChannel first("First", 0);
    fDebugMessageChannel second("Second", 0);
    RecordingLinkSet scripts;
    TestGame game;
    game.SetScriptLinkSet(&scripts);
    int64_t stepNs = 0;
    fDebugMessageChannel::SetCurrent(&first);
    // No time passes in this step; the link is the effect being tested.
    game.UpdateGameSpeed(0.0f, &stepNs);
    EXPECT_TRUE(scripts.IsLinked(&first));
    // Unlinked by hand: the same target again is not linked a second time.
    scripts.Unlink(&first);
    game.UpdateGameSpeed(0.0f, &stepNs);
    // If the step asked the link set whether the channel is linked, it would link it again. That
    // it stays unlinked shows that the game compares with the last channel it linked.
    EXPECT_FALSE(scripts.IsLinked(&first));
    scripts.Link(&first);
    fDebugMessageChannel::SetCurrent(&second);
    game.UpdateGameSpeed(0.0f, &stepNs);
    EXPECT_TRUE(scripts.IsLinked(&first));
    EXPECT_TRUE(scripts.IsLinked(&second));
    // One link was made by hand, one by the step. Had the change of channel dropped the earlier
    // link, the count would be 1.
    EXPECT_EQ(scripts.LinkCount(), 2u);
    fDebugMessageChannel::SetCurrent(previous);
}

// Log lines a C function of the main script state writes while a script calls it (on the core's
// channel, set to info by the test).

int LogFromScript(Kestro::Lua::lua_State* L)
{
    using namespace Kestro::Lua;
    // The argument must be a string: lua_tostring gives null for values that are neither strings
    // nor numbers, and std::string cannot be built from null.
    const char* level = lua_tostring(L, 1);
    if (std::string(level) == "warn")
        fLogCoreWarn("a script passed a bad value");
    else if (std::string(level) == "error")
        fLogCoreError("a script failed");
    else
        fLogInfo(g_logKestroCore, "KestroCore", "a script said hello");
    // The number of results handed back to the script.
    return 0;
}

void CaptureLine(void* user, const char* text)
{
    // A null text is kept as an empty line, since std::string cannot be built from it.
    static_cast<std::vector<std::string>*>(user)->push_back(text ? text : "");
}

TEST(BaseGameOperations, AWarningOrErrorLoggedUnderAScriptPrintsTheScriptStackAndInformationDoesNot)
{
    struct Case
    {
        const char* level;
        bool printsStack;
    };
    const Case cases[] = {{"warn", true}, {"error", true}, {"info", false}};
    const fLogLevel coreLevel = fLogReadLevel(g_logKestroCore);
    // At info level the third case really writes its line, so a missing stack cannot be put down
    // to the line being filtered out. The level is global and is restored at the end.
    fLogWriteLevel(g_logKestroCore, fLogLevel_Info);
    using namespace Kestro::Lua;
    TestGame game;
    game.InitialiseSystems();
    ASSERT_TRUE(Kestro::LuaManager::IsStarted());
    int64_t stepNs = 0;
    game.UpdateGameSpeed(0.0f, &stepNs);  // the frame links the script manager's listener
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    lua_pushcfunction(L, &LogFromScript);
    lua_setglobal(L, "logFromScript");
    // Loading just compiles the chunk; the call after it runs the chunk, which defines
    // parkScriptStep.
    ASSERT_EQ(luaL_loadstring(L, "function parkScriptStep(level) logFromScript(level) end"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        std::vector<std::string> lines;
        // The hook is in place just for the script call, so lines holds nothing from the setup or
        // from other cases.
        const PlatformDebugOutputHook previous = fPlatformSetDebugOutputHook(&CaptureLine, &lines);
        lua_getglobal(L, "parkScriptStep");
        lua_pushstring(L, c.level);
        const int status = lua_pcall(L, 1, 0, 0);
        // Taken out before the assertion, which can leave the test early and would otherwise leave
        // the hook pointing at the destroyed lines.
        fPlatformSetDebugOutputHook(previous, nullptr);
        ASSERT_EQ(status, 0);
        bool stack = false, step = false;
        for (const std::string& line : lines)
        {
            stack = stack || line.find("Lua stack trace") != std::string::npos;
            // The function's name counts only from the stack heading onwards, so a mention earlier
            // in the output would not pass for a stack entry.
            step = step || (stack && line.find("parkScriptStep") != std::string::npos);
        }
        EXPECT_EQ(stack, c.printsStack);
        EXPECT_EQ(step, c.printsStack);
    }
    game.ShutdownSystems();
    fLogWriteLevel(g_logKestroCore, coreLevel);
    // The shutdown also clears the current debug channel.
    EXPECT_EQ(fDebugMessageChannel::Current(), nullptr);
}

TEST(BaseGameOperations, TheQuitSequenceWithoutAScriptHostEndsAsSoonAsNoWorldIsLeft)
{
    TestGame game;
    game.InitialiseSystems();
    WorldManager& worlds = *game.GetWorldManager();
    // Loading is only requested here; the world turns up during the updates that follow. The
    // loop's limit of 5 turns a load that does not finish into a failure, not a hang.
    ASSERT_TRUE(worlds.LoadWorld("Park"));
    for (int i = 0; i < 5 && !worlds.FindWorld("Park"); ++i)
        worlds.Update(0.01f, 0);
    ASSERT_NE(worlds.FindWorld("Park"), nullptr);

    game.RequestQuit();
    game.RequestQuit();  // a running sequence is left alone
    // The request just sets state 1. Nothing moves on until AdvanceQuitSequence is called.
    EXPECT_EQ(game.QuitState(), 1u);
    std::vector<uint32_t> states;
    for (int frame = 0; frame < 10 && game.QuitState() != 6; ++frame)
    {
        // The order matters for the expected states: the sequence looks at the worlds after their
        // update but before Maintain and the render phase, so a world removed in those is noticed
        // a frame later.
        worlds.Update(0.01f, 0);
        game.AdvanceQuitSequence();
        states.push_back(game.QuitState());
        if (game.QuitState() == 3)
        {
            EXPECT_FALSE(worlds.IsEmpty());  // state 3 holds only while a world is left
        }
        worlds.Maintain();
        worlds.RunRenderPhase();
    }
    // 1 -> 2 -> 3, the world unloads and goes in the frame after, then 5 and 6.
    EXPECT_EQ(states, (std::vector<uint32_t>{2, 3, 3, 5, 6}));
    EXPECT_FALSE(game.IsRunning());
    game.RequestQuit();
    // A request after the end does not start the sequence again.
    EXPECT_EQ(game.QuitState(), 6u);
    game.ShutdownSystems();
}

TEST(BaseGameOperations, AccessorsOfAnApplicationWithoutSystemsAnswerNull)
{
    EXPECT_STREQ(EngineStartDesc().applicationName, "Unnamed Kestro Game");
    // The application copies its name and start value from the start description it is made with.
    const EngineStartDesc saved = fEngineStartDesc();
    // fEngineStartDesc gives access to the shared description itself, so it is changed just long
    // enough to construct the game.
    fEngineStartDesc().applicationName = "Operations Test";
    fEngineStartDesc().applicationValue = 0x5EEDu;
    TestGame game;
    // Put back before the checks, which therefore see the game's own copies, and other tests find
    // the description unchanged.
    fEngineStartDesc() = saved;
    EXPECT_TRUE(game.IsValid());
    EXPECT_STREQ(game.GetApplicationName().CStr(), "Operations Test");
    EXPECT_EQ(game.GetStartValue(), 0x5EEDu);
    // One id of the world-service family, taken once: no other service class has it.
    const uint32_t id = BaseGame::GetTypeId();
    for (uint32_t other : {PauseQueryInterface::kServiceTypeId, PauseRequestInterface::kServiceTypeId,
                           Messaging::Triggers::Manager::kServiceTypeId, WorldParentResourceContext::kServiceTypeId})
        EXPECT_NE(id, other);
    EXPECT_EQ(game.GetConsoleOutputText(), nullptr);
    EXPECT_EQ(game.GetMainWindow(), nullptr);
    EXPECT_EQ(game.GetPauseInterface(), nullptr);
    // The game is its own world provider. The cast gives the address of that base part, which may
    // differ from the address of the game.
    EXPECT_EQ(game.GetWorldProvider(), static_cast<WorldProvider*>(&game));
    EXPECT_EQ(game.GetWorldProvider()->ReservedQuery(), 0u);
    EXPECT_FALSE(game.GetFlagA() || game.GetFlagB() || game.GetFlagC());
    EXPECT_FALSE(game.ContentContinueRequested());
    game.RequestContentContinue();
    EXPECT_TRUE(game.ContentContinueRequested());
}
} // namespace
