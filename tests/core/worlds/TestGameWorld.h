// A headless engine world with a test game layer that overrides the hooks and takes part in the
// frame counters, a recording script host and save handler, and the application's shared services.
#pragma once

#include "core/world/MessagingTestSupport.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/worlds/FrameGates.h"
#include "kestro/src/core/worlds/World.h"

#include <atomic>
#include <string>
#include <vector>

// Stands in for the script engine, the game and the application around a World: the doubles answer
// its calls with fixed or counted results and leave the counts in public fields for tests to read.
// WorldAppServices owns the shared pieces and hands their addresses to worlds through Params, so
// it must outlive them. TestGameWorld makes its helpers in the hooks that World calls and keeps
// bare pointers to them. Each counter it raises in AddGameTaskDependencies is lowered as often in
// its active-frame hook.
class FakeWorldScript final : public WorldScript
{
public:
    std::vector<std::string> functions{"Activate", "Deactivate", "Unload"};
    int unloadYields = 3;
    std::vector<std::string> calls;
    int resumes = 0;

    // Matches whole names, so a test takes a function away from the script by erasing its name
    // from functions.
    bool HasFunction(const char* name) override
    {
        for (const auto& f : functions)
            if (f == name)
                return true;
        return false;
    }
    void Call(const char* name) override { calls.push_back(name); }
    bool ResumeCoroutine(const char*) override
    {
        // With unloadYields at 3, calls one to three return true and the fourth returns false; at
        // 0 the first already returns false. The count is shared by all names, as the argument is
        // ignored.
        ++resumes;
        return resumes <= unloadYields;
    }
};

class FakeScriptHost final : public WorldScriptHost
{
public:
    const WorldServiceTable* GetCurrentWorld() override { return current; }
    void SetCurrentWorld(const WorldServiceTable* world) override { current = world; }
    ResourceContext* GetCurrentResourceContext() override { return context; }
    void SetCurrentResourceContext(ResourceContext* c) override { context = c; }
    // Only counts: reaching 0 deletes nothing, since the host is a member of WorldAppServices.
    // Balanced calls bring refs back to 0.
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    WorldScript* CreateWorldScript(const char*) override
    {
        // The caller takes ownership. last follows the newest script only, and must not be used
        // once that script's world is gone.
        last = new FakeWorldScript();
        return last;
    }
    int32_t CompletedCollectionCycles() override { return cycles; }
    void CollectionStep() override
    {
        // One step completes one whole cycle, so a caller waiting for the count to move sees 100
        // become 101 after a single step. The addition is done unsigned because signed overflow is
        // undefined.
        ++steps;
        cycles = int32_t(uint32_t(cycles) + 1);  // the collector's count wraps round
    }
    void FinishCollections() override { ++finishes; }

    const WorldServiceTable* current = nullptr;
    ResourceContext* context = nullptr;
    int refs = 0;
    int32_t cycles = 100;
    int steps = 0;
    int finishes = 0;
    FakeWorldScript* last = nullptr;  // owned by its world
};

class CountingSaveRequests final : public WorldSaveRequests
{
public:
    void DoPendingSaveRequests() override { runs.fetch_add(1); }
    std::atomic<int> runs{0};
};

class TestScriptInterfaces final : public WorldScriptInterfaces
{
public:
    void AdvanceTime(int64_t scaledNs, int64_t realNs) override
    {
        lastScaled.store(scaledNs);
        lastReal.store(realNs);
    }
    // -1 marks "not called yet", which a real advance of 0 could not. Later calls overwrite the
    // pair, so only the latest times are kept.
    std::atomic<int64_t> lastScaled{-1};
    std::atomic<int64_t> lastReal{-1};
};

// A game manager added after the engine list.
class GameManager final : public ComponentManagerBase
{
public:
    GameManager() : ComponentManagerBase(fStringA("GameThing")) {}
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    bool AddComponentsToEntities(const Entity::NativeAddBatch&, fStringA*) override { return true; }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}
};

// The game layer: raises W33 by 7 and W32, W35-W38 by 1, and its task lowers each as often, and
// W14 and W22 once.
class TestGameWorld final : public World
{
public:
    // lod is stored as a bare pointer in the description and must outlive the world.
    explicit TestGameWorld(const WorldCreateParams& params, const WorldLODParams* lod = nullptr) : World(params)
    {
        m_description.scriptModule = "Test.WorldScript";
        m_description.lodParams = lod;
        m_description.field152 = 152;
    }

    const WorldLoadDescription* GetLoadDescription() override { return &m_description; }
    WorldScriptInterfaces* CreateScriptInterfaces() override { return interfaces = new TestScriptInterfaces(); }
    WorldSaveRequests* CreateSaveRequests() override { return saves = new CountingSaveRequests(); }
    void CreateComponentManagers(ComponentManagerSet& set) override
    {
        World::CreateComponentManagers(set);
        set.AddComponentManager(new GameManager());
    }
    // Every raise here needs its lowering in RunGameFrameTasks_WhileActive; one too few would
    // leave whoever waits on that counter blocked.
    void AddGameTaskDependencies(WorldFrameCounters& w) override
    {
        for (int i = 0; i < 7; ++i)
            TaskScheduler::IncrementCounter(&w.w[33]);
        for (uint32_t i : {32u, 35u, 36u, 37u, 38u})
            TaskScheduler::IncrementCounter(&w.w[i]);
    }
    void RunGameFrameTasks_WhileActive(WorldFrameCounters& w) override
    {
        for (int i = 0; i < 7; ++i)
            TaskScheduler::DecrementCounter(&w.w[33]);
        // Counters 14 and 22 are lowered without a raise in this class, so their raise has to come
        // from outside it.
        for (uint32_t i : {14u, 22u, 32u, 35u, 36u, 37u, 38u})
            TaskScheduler::DecrementCounter(&w.w[i]);
        // The waits follow the lowerings: work that opens 13 or 18 may itself depend on a counter
        // lowered above, and waiting first could then block both sides. activeFrames therefore
        // counts only frames that passed both waits.
        TaskScheduler::WaitForCounter(&w.w[13]);
        TaskScheduler::WaitForCounter(&w.w[18]);
        activeFrames.fetch_add(1);
    }
    void RunGameFrameTasks_WhileInactive(FrameGates&) override { inactiveFrames.fetch_add(1); }
    void RunGameFrameTasks_WhileUnloading(FrameGates&) override { unloadingFrames.fetch_add(1); }
    bool UnloadRunScript(QueuedStep& step) override
    {
        // Counts calls, not unloads; the result is the base's.
        ++unloadRunScriptCalls;
        return World::UnloadRunScript(step);
    }

    TestScriptInterfaces* interfaces = nullptr;  // owned by the world
    CountingSaveRequests* saves = nullptr;       // owned by the world
    std::atomic<int> activeFrames{0};
    std::atomic<int> inactiveFrames{0};
    std::atomic<int> unloadingFrames{0};
    int unloadRunScriptCalls = 0;

private:
    WorldLoadDescription m_description;
};

// The application's services shared by its worlds.
struct WorldAppServices
{
    PrivateMessageTypes types;
    PauseManager pause{nullptr};
    ComponentRegistries registries;
    std::atomic<uint64_t> ids{1};
    FakeScriptHost script;
    const WorldLODParams* lod = nullptr;

    // The pointers lead to this struct's own members, so worlds made from one instance share its
    // pause manager, script host and id counter. lod is not passed on: a test hands it to the
    // TestGameWorld constructor itself. A parent context or archive source is also left for the
    // caller to fill in.
    WorldCreateParams Params(const char* name)
    {
        WorldCreateParams p;
        p.name = fStringA(name);
        p.pause = &pause;
        p.scriptHost = &script;
        p.entityIds = &ids;
        p.registries = &registries;
        p.messageTypes = &types.registry;
        return p;
    }
};

