// Fake owners of a world's load for its loader: archives mounted by name, asset packages that load
// over frames, entity batches that settle, and the script manager's state when one is started.
#pragma once

#include "kestro/src/core/worlds/WorldLoader.h"

#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <map>
#include <string>
#include <vector>

// Counts as loaded once StartLoad was called and the countdown has reached zero. Tick lowers the
// count even before the start, so a package made with 3 frames and ticked three times is loaded as
// soon as it starts.
class FakePackage final : public WorldAssetPackage
{
public:
    explicit FakePackage(int framesToLoad) : m_left(framesToLoad) {}
    // The failed flag plays no part here: a package marked as failed still counts down and reports
    // loaded, so a caller has to ask Failed() as well.
    uint32_t LoadState() const override { return m_started && m_left <= 0 ? kLoaded : 1; }
    bool Failed() const override { return failed; }
    void StartLoad() override { m_started = true; }
    // There is no reference count: a single Release ends the object, which therefore must come
    // from new.
    void Release() override { delete this; }
    void Tick() { --m_left; }
    bool failed = false;

private:
    int m_left;
    bool m_started = false;
};

class FakeLoadServices final : public WorldLoadServices
{
public:
    // A plain prefix, so "extra.pak" becomes "plat/extra.pak", the name FindFailedOverlay reports.
    fStringA MakePlatformContentPath(const fStringA& name) override { return fStringA(("plat/" + std::string(name.CStr())).c_str()); }
    bool FileExists(const fStringA& path) override
    {
        // Compares whole strings, so a test must list a path exactly as it will be asked for,
        // prefix included.
        for (const auto& f : existing)
            if (f == path.CStr())
                return true;
        return false;
    }
    void BeginOverlayUpdate(World&) override { ++overlayUpdates; }
    uint32_t AddOverlay(World&, const fStringA& path) override
    {
        // Records repeated mounts too, while ids keeps one entry per path: mounting A, B, A gives
        // the ids 1, 2, 1 and three entries here.
        mounted.push_back(path.CStr());
        auto it = ids.find(path.CStr());
        if (it != ids.end())
            return it->second;
        const uint32_t id = uint32_t(ids.size() + 1);
        ids[path.CStr()] = id;
        return id;
    }
    void ApplyOverlays(World&, ResourceContext*) override { ++applies; }
    void ProcessCompletedRequests() override
    {
        ++processed;
        // One call stands for one frame, and it moves all packages on together.
        for (FakePackage* p : packages)
            p->Tick();
    }
    // With overlayFrames at 1 the answer turns true after the second ProcessCompletedRequests.
    bool OverlaysLoaded(World&) override { return processed > overlayFrames; }
    bool FindFailedOverlay(World&, fStringA& name) override
    {
        if (!failedOverlay)
            return false;
        name = fStringA("plat/extra.pak");
        return true;
    }
    WorldAssetPackage* CreateAssetPackage(const fStringA& name) override
    {
        packages.push_back(new FakePackage(packageFrames));
        // Copied at creation, so changing packagesFail later affects new packages alone.
        packages.back()->failed = packagesFail;
        packageNames.push_back(name.CStr());
        return packages.back();
    }
    // Increments first, so the first token is 101 and a prefab queued with it is logged as
    // "name@101".
    uint64_t TakeRequestToken(World&) override { return ++token; }
    void QueueCreateEntity(World&, const fStringA& prefab, uint64_t t) override
    {
        queued.push_back(std::string(prefab.CStr()) + "@" + std::to_string(t));
        // Another queued entity starts the wait afresh.
        settleLeft = settleFrames;
    }
    // Counts polls, whatever the token: with settleFrames at 1 the first poll after a queued
    // entity is false and the second true.
    bool HaveRequestsCompleted(World&, uint64_t) override { return settleLeft-- <= 0; }
    int64_t RequestCollectionBudget(uint32_t microseconds) override
    {
        budget = microseconds;
        return 7;
    }
    void ReleaseCollectionBudget(int64_t handle) override { released.push_back(handle); }
    void ReleaseUnloadedScriptModules() override { ++unloadedReleases; }
    // Same countdown by calls: with pendingModules at 1 the first call is false and the second
    // true.
    bool ProcessPendingScriptModules(double) override { return pendingModules-- <= 0; }
    LuaStateHolder* ScriptState() override { return Kestro::LuaManager::MainStateHolder(); }
    void GetWorldScriptTable(World&, LuaRef& out) override
    {
        // Without a state holder out keeps what it had. Otherwise it receives the global
        // WorldScript, which is nil if the test never set it.
        LuaStateHolder* holder = ScriptState();
        if (!holder)
            return;  // no script manager: the world has no script
        Kestro::Lua::lua_State* L = holder->State();
        Kestro::Lua::lua_getglobal(L, "WorldScript");
        LuaRef::Pop(out, L);
    }

    std::vector<std::string> existing;
    int overlayUpdates = 0;
    std::vector<std::string> mounted;
    std::map<std::string, uint32_t> ids;
    int applies = 0;
    int processed = 0;
    int overlayFrames = 1;
    int packageFrames = 3;
    bool failedOverlay = false;
    bool packagesFail = false;
    std::vector<FakePackage*> packages;
    std::vector<std::string> packageNames;
    uint64_t token = 100;
    std::vector<std::string> queued;
    int settleFrames = 1;
    int settleLeft = 0;
    uint32_t budget = 0;
    std::vector<int64_t> released;
    int pendingModules = 1;
    int unloadedReleases = 0;
};
