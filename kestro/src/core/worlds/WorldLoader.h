// The load of one world over frames: a state machine stepped once on the render side and once on
// the game side per frame, each state worked by exactly one side. It mounts the world's archives,
// waits for them and its asset packages, lets the world set itself up, creates the described
// entities one per frame, runs the world script's "Load" coroutine and ends loaded or aborted.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class World;
class ResourceContext;
class LuaStateHolder;
class LuaRef;
class ResourceProvider;
struct WorldLoadDescription;
class WorldScriptLoader;

// An asset package handle of the world's list (counted).
class WorldAssetPackage
{
public:
    static constexpr uint32_t kLoaded = 4;
    virtual uint32_t LoadState() const = 0;
    // True once the package's load has failed: it will not become loaded without a new attempt.
    virtual bool Failed() const { return false; }
    virtual void StartLoad() = 0;
    virtual void Release() = 0;
    // What the package's content resolves through; the world's asset package list lays these
    // into its own context, slot 1 of the world's load context.
    virtual ResourceProvider* Context() const { return nullptr; }

protected:
    ~WorldAssetPackage() = default;
};

// The presentation object of a load request (a loading screen): begun, then waited on.
class WorldLoadPresentation
{
public:
    virtual void Begin(int32_t value) = 0;
    virtual bool IsReady() = 0;

protected:
    ~WorldLoadPresentation() = default;
};

// What the loader needs of the resource system, the prefab manager, the entity manager and the
// script host, behind one narrow interface so the load runs before and without those owners.
class WorldLoadServices
{
public:
    // Resource system.
    virtual fStringA MakePlatformContentPath(const fStringA& name) = 0;
    virtual bool FileExists(const fStringA& path) = 0;
    // Enters the overlay update and flags the world's overlay stack as changing.
    virtual void BeginOverlayUpdate(World& world) = 0;
    // The id of the overlay added at the back of the world's stack (0 when refused).
    virtual uint32_t AddOverlay(World& world, const fStringA& path) = 0;
    // Lays the world's overlays over base (its load context {base, asset packages}) and applies
    // the overlay stack.
    virtual void ApplyOverlays(World& world, ResourceContext* base) = 0;
    virtual void ProcessCompletedRequests() = 0;
    virtual bool OverlaysLoaded(World& world) = 0;
    // The first of the world's overlays whose archive failed to load: true, with its name.
    virtual bool FindFailedOverlay(World& world, fStringA& name) { return false; }
    virtual WorldAssetPackage* CreateAssetPackage(const fStringA& name) = 0;
    // Entities: a batch's request token and creation from a prefab name.
    virtual uint64_t TakeRequestToken(World& world) = 0;
    virtual void QueueCreateEntity(World& world, const fStringA& prefab, uint64_t token) = 0;
    virtual bool HaveRequestsCompleted(World& world, uint64_t token) = 0;
    // Script host.
    virtual int64_t RequestCollectionBudget(uint32_t microseconds) = 0;
    virtual void ReleaseCollectionBudget(int64_t handle) = 0;
    // Values of modules unloaded since the last load or unload, released once as a load begins
    // running its script.
    virtual void ReleaseUnloadedScriptModules() = 0;
    // Pending module loads within the budget; true once none is left.
    virtual bool ProcessPendingScriptModules(double budgetSeconds) = 0;
    virtual LuaStateHolder* ScriptState() = 0;
    // The world script's table (nil when the world has no script).
    virtual void GetWorldScriptTable(World& world, LuaRef& out) = 0;

protected:
    ~WorldLoadServices() = default;
};

// The world manager's record of a load. The load failed when the description is null past state
// 0; it is done at state 9 (aborted when the abort flag is set).
class WorldLoader
{
public:
    static constexpr uint32_t kFinished = 9;
    static constexpr uint32_t kCollectionBudgetMicroseconds = 4000;
    static constexpr double kScriptModuleBudgetSeconds = 0.006;

    WorldLoader() = default;
    // The world manager's record is made and freed without the loader's library: only a loader
    // given services by Init has anything to release.
    ~WorldLoader()
    {
        if (m_release)
            m_release(*this);
    }
    WorldLoader(const WorldLoader&) = delete;
    WorldLoader& operator=(const WorldLoader&) = delete;

    // Without services the load fails at its first main step.
    void Init(World* loadingWorld, WorldLoadServices* services, ResourceContext* base, WorldLoadPresentation* presentation);

    // Each does at most one state's work; a waiting state returns without changing state.
    void StepRenderSetup();
    void StepMain();

    bool Failed() const { return stage != 0 && !result; }
    // The load ended aborted because an archive or asset package of the world failed to load.
    bool ContentFailed() const { return m_contentFailed; }
    bool Done() const { return stage == kFinished; }
    WorldLoadServices* Services() const { return m_services; }
    const fArray<fStringA>& ArchiveNames() const { return m_archives; }
    const fArray<uint32_t>& OverlayIds() const { return m_overlayIds; }

    World* world = nullptr;
    // The state, 0 to 9.
    uint32_t stage = 0;
    // The world's load description; null until state 0 has read it.
    const void* result = nullptr;
    uint8_t abort = 0;

private:
    const WorldLoadDescription* Description() const { return static_cast<const WorldLoadDescription*>(result); }
    void SetUp();
    void AddConditionalArchives(const WorldLoadDescription& description);
    // Waits for the archives and asset packages; kFailed when one of them can never load.
    enum class LoadWait : uint8_t
    {
        kWaiting,
        kReady,
        kFailed,
    };
    LoadWait WaitForLoads();
    // One entity list's state; true when the list is done.
    bool CreateEntities(const char* const* names, uint32_t count);
    bool RunWorldScript();
    void Finish();
    void ReleasePackages();

    static void Release(WorldLoader& loader);

    void (*m_release)(WorldLoader&) = nullptr;
    WorldLoadServices* m_services = nullptr;
    ResourceContext* m_base = nullptr;
    WorldLoadPresentation* m_presentation = nullptr;
    fArray<fStringA> m_archives;
    fArray<fStringA> m_packageNames;
    fArray<WorldAssetPackage*> m_packages;
    fArray<uint32_t> m_overlayIds;
    bool m_haveBatch = false;
    uint32_t m_batchQueued = 0;
    uint64_t m_batchToken = 0;
    WorldScriptLoader* m_scriptLoader = nullptr;
    bool m_releasedUnloadedModules = false;
    bool m_contentFailed = false;
    int64_t m_budget = -1;
};
