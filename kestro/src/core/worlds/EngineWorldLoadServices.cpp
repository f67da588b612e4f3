// Entity batches and pending script modules for the world loader.
#include "kestro/src/core/worlds/EngineWorldLoadServices.h"

#include "data/prefab/PrefabManager.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/worlds/World.h"
#include "kestro/src/platform/PlatformClock.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/ScriptModules.h"

// Creates a loader's entities in batches and loads its pending script modules a slice at a time. A
// token from the entity manager tags each queued creation, and the same token later tells whether
// that batch has completed. Missing managers or a missing script host are not errors: the token is
// 0, nothing is queued, and the completion and module queries answer true, so a caller polling
// them does not wait for work that cannot run.
uint64_t EngineWorldLoadServices::TakeRequestToken(World& world)
{
    Entity::EntityManagerImpl* entities = world.GetEntityManager();
    return entities ? entities->TakeRequestToken() : 0;
}

void EngineWorldLoadServices::QueueCreateEntity(World& world, const fStringA& prefab, uint64_t token)
{
    Prefabs::PrefabManager* prefabs = world.GetPrefabManager();
    if (!prefabs)
        return;
    Prefabs::EntityCreateParams params;
    params.prefabName = prefab;
    params.token = int64_t(token);
    params.hasTransform = 1;
    params.useTransform = 1;
    prefabs->QueueCreateEntity(params);
    params.Release();
}

bool EngineWorldLoadServices::HaveRequestsCompleted(World& world, uint64_t token)
{
    Entity::EntityManagerImpl* entities = world.GetEntityManager();
    return !entities || entities->HaveRequestsCompleted(token);
}

void EngineWorldLoadServices::ReleaseUnloadedScriptModules()
{
    if (LuaStateHolder* holder = ScriptState())
        ScriptModules::ReleaseUnloaded(holder->State());
}

bool EngineWorldLoadServices::ProcessPendingScriptModules(double budgetSeconds)
{
    LuaStateHolder* holder = ScriptState();
    if (!holder)
        return true;
    PlatformClockSource& clock = fPlatformClock();
    // At a counter frequency of 10,000,000 a budget of 0.002 seconds gives a deadline 20,000 ticks
    // from now.
    const uint64_t deadline = clock.Counter() + uint64_t(budgetSeconds * double(clock.CounterFrequency()));
    while (ScriptModules::PendingCount() != 0)
    {
        // Checked between modules only, so one slow module can overrun the budget.
        if (clock.Counter() >= deadline)
            return false;
        ScriptModules::RequireNextPending(holder->State());
    }
    return true;
}
