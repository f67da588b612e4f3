// Movies on models over a scripted controller and a fake render side: a texture is installed once
// its movie advances and its entity has a render object, closed and destroyed at the next interface
// "Advance" after removal; a controller that raises is reported once and leaves nothing behind;
// a manager going with its world closes what it made; and loads, removals and the load task run
// against wrapper churn on other threads.
#include "../../script/host/LuaManagerFixture.h"
#include "interface/ui/LuaUIManager.h"
#include "interface/ui/LuaUIWrapper.h"
#include "interface/ui/ModelUITextureComponentManager.h"
#include "script/host/binding/LuaBinding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Kestro::UserInterface;
using namespace Kestro::Lua;

namespace
{
movies::UIMovie* const kScreenMovie = reinterpret_cast<movies::UIMovie*>(0x500);
void* const kScreenTexture = reinterpret_cast<void*>(0x77);

class FakeRenderSide final : public ModelUITextureRenderLink
{
public:
    int64_t RenderObjectOf(EntityID entity) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = renderObjects.find(entity);
        return it == renderObjects.end() ? -1 : it->second;
    }
    bool WrapperAdvancing(LuaUIWrapper* wrapper, movies::UIMovie*& movie) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!advancing.count(wrapper))
            return false;
        movie = kScreenMovie;
        return true;
    }
    // Null while the movie has no target of its own yet (no render-target device).
    void* MovieTexture(movies::UIMovie* movie) override
    {
        return movie == kScreenMovie && !withoutTargets ? kScreenTexture : nullptr;
    }
    void ScheduleOnRenderThread(void (*run)(void*), void* command) override { run(command); }
    void AddParameterOverride(int64_t renderObject, const char* parameter, void* texture) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        overrides.push_back({renderObject, std::string(parameter) + (texture == kScreenTexture ? " screen" : " none")});
    }
    void RemoveParameterOverride(int64_t renderObject, const char* parameter) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        overrides.push_back({renderObject, std::string(parameter) + " removed"});
    }
    void SetAdvancing(LuaUIWrapper* wrapper, bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (on)
            advancing.insert(wrapper);
        else
            advancing.erase(wrapper);
    }
    void SetRenderObject(EntityID entity, int64_t object)
    {
        std::lock_guard<std::mutex> lock(mutex);
        renderObjects[entity] = object;
    }

    std::mutex mutex;
    std::set<LuaUIWrapper*> advancing;
    std::map<EntityID, int64_t> renderObjects;
    std::vector<std::pair<int64_t, std::string>> overrides;
    bool withoutTargets = false;
};

// A wrapper object as the interface's wrapper class makes it: a table holding a native wrapper's
// box, its methods from the global "ScreenMethods".
int MakeScreenWrapper(lua_State* L)
{
    auto* wrapper = new LuaUIWrapper(nullptr, nullptr);
    lua_newtable(L);
    const int self = lua_gettop(L);
    ::LuaScript::PushObject(L, wrapper);
    lua_rawsetp(L, self, &::LuaScript::kPrivateObjectKey);
    lua_getglobal(L, "ScreenMethods");
    lua_setmetatable(L, self);
    return 1;
}

// The controller "Screen": each wrapper logs its calls under its number; "Broken" raises in its
// module's new, "BadLoad" in Load.
const char kControllers[] = R"(
    log = {}
    made = 0
    ScreenMethods = { __index = {
        Load = function(self) log[#log + 1] = 'load ' .. self.n end,
        Close = function(self) log[#log + 1] = 'close ' .. self.n end,
        Destroy = function(self) log[#log + 1] = 'destroy ' .. self.n end,
    } }
    local function module(loadRaises)
        return { new = function(module, env)
            made = made + 1
            local w = makeScreenWrapper()
            w.n = made
            if loadRaises then w.Load = function() error('the screen will not load') end end
            return w
        end }
    end
    package.preload['UI.Controllers.ScreenGUI'] = function() return module(false) end
    package.preload['UI.Controllers.BadLoadGUI'] = function() return module(true) end
    package.preload['UI.Controllers.BrokenGUI'] = function() return { new = function() error('no screen here') end } end
)";

class MoviesOnModels : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        lua_pushcfunction(L, &MakeScreenWrapper);
        lua_setglobal(L, "makeScreenWrapper");
        ASSERT_EQ(Run(kControllers), "");
        manager = new LuaUIManager();
        manager->AddRef();
        lua_pushnil(L);
        manager->Init(L, lua_gettop(L));
        lua_pop(L, 1);
        textures = new ModelUITextureComponentManager(render = new FakeRenderSide());
        textures->AttachTo(manager);
    }
    void TearDown() override
    {
        delete textures;
        manager->ReleaseRef();
        Run("collectgarbage(); collectgarbage()");
        LuaManagerTest::TearDown();
    }
    std::string Log()
    {
        lua_getglobal(L, "log");
        std::string out;
        const int n = int(lua_rawlen(L, -1));
        for (int i = 1; i <= n; ++i)
        {
            lua_rawgeti(L, -1, i);
            out += std::string(lua_tostring(L, -1)) + "; ";
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        Run("log = {}");
        return out;
    }
    void Remove(EntityID entity)
    {
        fLiteArray<EntityID> entities;
        entities.PushBack(entity);
        textures->RemoveComponentFromEntities(entities);
    }
    LuaUIWrapper* NativeOf(EntityID entity)
    {
        const LuaRef ref = textures->FindWrapper(entity);
        if (!ref.Impl())
            return nullptr;
        ref.Push(L);
        LuaUIWrapper* wrapper = LuaUIWrapper::FromScriptObject(L, -1);
        lua_pop(L, 1);
        return wrapper;
    }

    LuaUIManager* manager = nullptr;
    ModelUITextureComponentManager* textures = nullptr;
    FakeRenderSide* render = nullptr;
};
}  // namespace

TEST_F(MoviesOnModels, ATextureIsInstalledOnceItsMovieAdvancesAndItsEntityHasARenderObject)
{
    textures->SetControllerName(1, "Screen");
    textures->SetControllerName(2, "Screen");
    textures->ProcessLoads();
    EXPECT_EQ(textures->LoadedCount(), 0u) << "loads wait for the interface's Advance";
    manager->Advance(L);
    EXPECT_EQ(Log(), "load 1; load 2; ") << "two entities, two wrappers";
    EXPECT_EQ(textures->LoadedCount(), 2u);
    LuaUIWrapper* first = NativeOf(1);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, NativeOf(2));

    textures->ProcessLoads();
    EXPECT_EQ(textures->InstalledCount(), 0u) << "the movie does not advance yet";
    render->SetAdvancing(first, true);
    textures->ProcessLoads();
    EXPECT_EQ(textures->InstalledCount(), 0u) << "no render object yet";
    render->SetRenderObject(1, 12);
    textures->ProcessLoads();
    textures->ProcessLoads();
    EXPECT_EQ(textures->InstalledCount(), 1u);
    EXPECT_EQ(textures->LoadedCount(), 1u);
    ASSERT_EQ(render->overrides.size(), 1u) << "installed once";
    EXPECT_EQ(render->overrides[0].first, 12);
    EXPECT_EQ(render->overrides[0].second, "pMovieTexture screen");
    EXPECT_EQ(NativeOf(1), first) << "an installed wrapper is still found";
    EXPECT_EQ(textures->TexturesBound(), 1u);


    // Removal closes and destroys the installed wrapper at the next Advance, not before, and
    // takes the override off the entity's render object then (once).
    Remove(1);
    EXPECT_EQ(textures->InstalledCount(), 0u);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(render->overrides.size(), 1u);
    manager->Advance(L);
    EXPECT_EQ(Log(), "close 1; destroy 1; ");
    ASSERT_EQ(render->overrides.size(), 2u);
    EXPECT_EQ(render->overrides[1].first, 12);
    EXPECT_EQ(render->overrides[1].second, "pMovieTexture removed");
    manager->Advance(L);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(render->overrides.size(), 2u) << "a loaded wrapper's close takes nothing off";
    Remove(2);
    manager->Advance(L);
    EXPECT_EQ(render->overrides.size(), 2u);
}

// A movie installed while it has no texture of its own (no render-target device) is installed
// all the same, but binds nothing: only textures that exist count as bound.
TEST_F(MoviesOnModels, OnlyATextureThatExistsCountsAsBound)
{
    textures->SetControllerName(1, "Screen");
    textures->SetControllerName(2, "Screen");
    manager->Advance(L);
    render->withoutTargets = true;
    render->SetAdvancing(NativeOf(1), true);
    render->SetRenderObject(1, 12);
    textures->ProcessLoads();
    EXPECT_EQ(textures->InstalledCount(), 1u);
    ASSERT_EQ(render->overrides.size(), 1u);
    EXPECT_EQ(render->overrides[0].second, "pMovieTexture none");
    EXPECT_EQ(textures->TexturesBound(), 0u);
    render->withoutTargets = false;
    render->SetAdvancing(NativeOf(2), true);
    render->SetRenderObject(2, 13);
    textures->ProcessLoads();
    EXPECT_EQ(textures->InstalledCount(), 2u);
    ASSERT_EQ(render->overrides.size(), 2u);
    EXPECT_EQ(render->overrides[1].second, "pMovieTexture screen");
    EXPECT_EQ(textures->TexturesBound(), 1u);
}

// A world that goes with movies still on its models (its entities' removal would close them only
// at an Advance that never comes) closes and destroys every wrapper as its manager goes, loaded
// and installed alike, and makes none for a name still waiting.
TEST_F(MoviesOnModels, AManagerGoingWithItsWorldClosesAndDestroysEveryWrapper)
{
    textures->SetControllerName(1, "Screen");
    textures->SetControllerName(2, "Screen");
    manager->Advance(L);
    EXPECT_EQ(Log(), "load 1; load 2; ");
    render->SetAdvancing(NativeOf(1), true);
    render->SetRenderObject(1, 12);
    textures->ProcessLoads();
    ASSERT_EQ(textures->InstalledCount(), 1u);
    textures->SetControllerName(3, "Screen");
    delete textures;
    textures = nullptr;
    EXPECT_EQ(Log(), "close 2; destroy 2; close 1; destroy 1; ");
}

// The world's entity manager as far as the feature check goes: the entities whose "uitexture" is
// active already, and the activations reported.
class FeatureEntities final : public Entity::EntityManagerInterface
{
public:
    void Lock() override { ++locks; }
    void Unlock() override { --locks; }
    void ReportFeatureActivation(EntityID entity, int32_t, const FeatureMask& features) override
    {
        EXPECT_EQ(locks, 1) << "reported under the lock";
        if (features.Test(feature))
            activated.push_back(entity);
    }
    void* GetComponentInterface(EntityID, uint32_t) override { return nullptr; }
    FeatureMask ComponentFeatures(EntityID entity) override
    {
        FeatureMask mask;
        if (active.count(entity))
            mask.Set(feature);
        return mask;
    }
    int locks = 0;
    uint32_t feature = 0;
    std::set<EntityID> active;
    std::vector<EntityID> activated;
};

TEST_F(MoviesOnModels, TheFeatureIsActivatedForAnEntityOnlyWhenItIsNotActiveYet)
{
    ComponentRegistries registries;
    FeatureEntities entities;
    Entity::ComponentManagerSetUpContext context;
    context.entityManager = &entities;
    textures->ConstructInWorld(0, &registries, context);
    entities.feature = textures->FeatureId();
    EXPECT_TRUE(textures->Provided().Test(textures->FeatureId()));
    entities.active.insert(21);
    textures->SetControllerName(21, "Screen");
    textures->SetControllerName(22, "Screen");
    manager->Advance(L);
    for (EntityID e : {EntityID(21), EntityID(22)})
    {
        render->SetAdvancing(NativeOf(e), true);
        render->SetRenderObject(e, int64_t(e));
    }
    textures->ProcessLoads();
    textures->ProcessLoads();
    EXPECT_EQ(textures->InstalledCount(), 2u);
    EXPECT_EQ(entities.activated, (std::vector<EntityID>{22}));
    EXPECT_EQ(entities.locks, 0);
}

TEST_F(MoviesOnModels, AddingAndRemovingBeforeTheAdvanceMakesNoWrapperAndALaterNameReplaces)
{
    textures->SetControllerName(3, "Screen");
    Remove(3);
    textures->SetControllerName(4, "Broken");
    textures->SetControllerName(4, "Screen");
    manager->Advance(L);
    EXPECT_EQ(Log(), "load 1; ");
    lua_getglobal(L, "made");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
}

TEST_F(MoviesOnModels, ARaisingControllerIsReportedOnceAndItsEntityClosesNothing)
{
    textures->SetControllerName(5, "Broken");
    textures->SetControllerName(6, "BadLoad");
    textures->SetControllerName(7, "Screen");
    manager->Advance(L);
    EXPECT_EQ(textures->ScriptErrors(), 2u);
    EXPECT_EQ(Log(), "load 2; ") << "the entries after the raising ones still load";
    EXPECT_EQ(textures->LoadedCount(), 1u);
    EXPECT_EQ(textures->PendingLoadCount(), 0u) << "not retried";
    manager->Advance(L);
    EXPECT_EQ(textures->ScriptErrors(), 2u);
    // The locks were let go: another thread can still change the collections.
    std::thread other([&] { textures->SetControllerName(8, "Screen"); });
    other.join();
    EXPECT_EQ(textures->PendingLoadCount(), 1u);
    Remove(5);
    Remove(6);
    Remove(8);
    manager->Advance(L);
    EXPECT_EQ(Log(), "") << "nothing was stored for the raising entries";
}

TEST_F(MoviesOnModels, LoadsAndRemovalsRaceTheLoadTaskAndWrapperChurn)
{
    // Entities come and go on two world threads, the load task runs on a third and the movies
    // start and stop advancing on a fourth, while the script thread advances the interface.
    constexpr EntityID kEntities = 24;
    for (EntityID e = 1; e <= kEntities; ++e)
        render->SetRenderObject(e, int64_t(e));
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> wrappersSeen{0};
    std::vector<LuaUIWrapper*> natives;
    std::mutex nativesLock;
    auto world = [&](EntityID first) {
        for (uint32_t round = 0; round < 200; ++round)
            for (EntityID e = first; e <= kEntities; e += 2)
            {
                if ((round + e) % 3 == 0)
                {
                    fLiteArray<EntityID> entities;
                    entities.PushBack(e);
                    textures->RemoveComponentFromEntities(entities);
                }
                else
                    textures->SetControllerName(e, "Screen");
            }
    };
    std::atomic<int> worldsDone{0};
    auto worldThread = [&](EntityID first) {
        world(first);
        ++worldsDone;
    };
    std::thread worldA(worldThread, EntityID(1)), worldB(worldThread, EntityID(2));
    std::thread loads([&] {
        while (!stop.load())
            textures->ProcessLoads();
    });
    std::thread churn([&] {
        uint32_t i = 0;
        while (!stop.load())
        {
            std::lock_guard<std::mutex> lock(nativesLock);
            if (!natives.empty())
            {
                LuaUIWrapper* w = natives[i++ % natives.size()];
                render->SetAdvancing(w, (i & 1) != 0);
            }
        }
    });
    auto frame = [&] {
        manager->Advance(L);
        std::lock_guard<std::mutex> lock(nativesLock);
        natives.clear();
        for (EntityID e = 1; e <= kEntities; ++e)
            if (LuaUIWrapper* w = NativeOf(e))
                natives.push_back(w);
    };
    for (int n = 0; n < 50 || worldsDone.load() < 2; ++n)
        frame();
    worldA.join();
    worldB.join();
    // The last round leaves the entities it did not remove with a wrapper each.
    frame();
    uint32_t expected = 0;
    for (EntityID e = 1; e <= kEntities; ++e)
        expected += (199 + e) % 3 != 0 ? 1u : 0u;
    {
        std::lock_guard<std::mutex> lock(nativesLock);
        wrappersSeen = uint32_t(natives.size());
    }
    EXPECT_EQ(wrappersSeen.load(), expected);
    stop = true;
    loads.join();
    churn.join();
    // Everything still held is closed once its component goes.
    for (EntityID e = 1; e <= kEntities; ++e)
        Remove(e);
    {
        std::lock_guard<std::mutex> lock(nativesLock);
        natives.clear();
    }
    manager->Advance(L);
    EXPECT_EQ(textures->PendingLoadCount(), 0u);
    EXPECT_EQ(textures->LoadedCount(), 0u);
    EXPECT_EQ(textures->InstalledCount(), 0u);
    EXPECT_EQ(textures->PendingCloseCount(), 0u);
    EXPECT_EQ(textures->ScriptErrors(), 0u);
    // Every wrapper made was closed and destroyed exactly once.
    ASSERT_EQ(Run(R"(
        local closes, destroys = {}, {}
        for _, line in ipairs(log) do
            local what, n = line:match('(%a+) (%d+)')
            if what == 'close' then closes[n] = (closes[n] or 0) + 1 end
            if what == 'destroy' then destroys[n] = (destroys[n] or 0) + 1 end
        end
        for n = 1, made do
            local k = tostring(n)
            assert(closes[k] == 1 and destroys[k] == 1, 'wrapper ' .. k .. ': ' .. tostring(closes[k]) .. ' ' .. tostring(destroys[k]))
        end
    )"), "");
}
