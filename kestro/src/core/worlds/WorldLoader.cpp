// The world load state machine. Render-side states: 0 (set-up), 2 (wait for loads), 4 (render
// set-up); game-side states: 1, 3, 5 to 8. State 9 is done.
#include "kestro/src/core/worlds/WorldLoader.h"

#include "kestro/src/core/world/WorldLog.h"
#include "kestro/src/core/worlds/World.h"
#include "kestro/src/core/worlds/WorldScriptLoader.h"

// Init stores this in m_release. It can run at different stages: a budget is given back only if
// one is held, and the -1 afterwards keeps a second call from giving it back again.
void WorldLoader::Release(WorldLoader& loader)
{
    delete loader.m_scriptLoader;
    loader.m_scriptLoader = nullptr;
    if (loader.m_services && loader.m_budget >= 0)
        loader.m_services->ReleaseCollectionBudget(loader.m_budget);
    loader.m_budget = -1;
    if (loader.world)
        loader.world->SetLoader(nullptr);
}

// Without services the world is not told of this loader and the stage stays where it is; StepMain
// reports that case.
void WorldLoader::Init(World* loadingWorld, WorldLoadServices* services, ResourceContext* base,
                       WorldLoadPresentation* presentation)
{
    world = loadingWorld;
    m_services = services;
    m_base = base;
    m_presentation = presentation;
    m_release = &WorldLoader::Release;
    if (world && m_services)
        world->SetLoader(this);
}

// Forms one sequence with StepMain through the stage: each case does its work first and then sets
// the number the other function acts on, so the stage must be written last. The two switches have
// no case in common.
void WorldLoader::StepRenderSetup()
{
    if (!world || !m_services)
        return;
    switch (stage)
    {
    case 0:
        SetUp();
        return;
    case 2:
        switch (WaitForLoads())
        {
        case LoadWait::kReady:
            stage = 3;
            break;
        case LoadWait::kFailed:
            // Nothing of the world is set up yet: the load ends aborted at once, so the world
            // manager reports it and a quit never waits on content that cannot come.
            abort = 1;
            stage = 8;
            break;
        case LoadWait::kWaiting:
            // A cancelled load (the quit, or the caller) stops waiting too.
            if (abort)
                stage = 8;
            break;
        }
        return;
    case 4:
        world->SetUpRender(Description());
        stage = 5;
        return;
    default:
        return;
    }
}

void WorldLoader::StepMain()
{
    if (world && !m_services && stage == 0)
    {
        // Nothing can mount the world's content: the load fails rather than waiting for ever.
        fLogError(g_logWorld, "World", "world %s: no load services to load it with", world->Name().CStr());
        // Leaving stage 0 makes this message appear once; later calls stop at the next test.
        stage = 1;
        return;
    }
    if (!world || !m_services || !Description())
        return;
    const WorldLoadDescription& d = *Description();
    switch (stage)
    {
    case 1:
        world->CreateServices();
        stage = 2;
        return;
    case 3:
        world->SetUp(Description());
        stage = 4;
        return;
    case 5:
        if (CreateEntities(d.entitiesA, d.entityCountA))
            stage = 6;
        return;
    case 6:
        if (RunWorldScript())
            stage = 7;
        return;
    case 7:
        if (CreateEntities(d.entitiesB, d.entityCountB))
            stage = 8;
        return;
    case 8:
        Finish();
        return;
    default:
        return;
    }
}

void WorldLoader::SetUp()
{
    const WorldLoadDescription* d = world->GetLoadDescription();
    result = d;
    if (d)
    {
        for (uint32_t i = 0; i < d->archiveCount; ++i)
            m_archives.PushBack(fStringA(d->archives[i]));
        for (uint32_t i = 0; i < d->assetPackageCount; ++i)
            m_packageNames.PushBack(fStringA(d->assetPackages[i]));
        AddConditionalArchives(*d);
        // The conditional archives must be in the list by now, as the stack is made for the full
        // count: 4 fixed names and one group of 2 whose file exists give 6.
        world->CreateOverlayStack(uint32_t(m_archives.Count()));

        m_services->BeginOverlayUpdate(*world);
        fArray<uint32_t>& ids = world->OverlayIdList();
        for (const fStringA& name : m_archives)
        {
            const uint32_t id = m_services->AddOverlay(*world, m_services->MakePlatformContentPath(name));
            bool present = false;
            // An id that is already listed is not added again: with 3 and 5 listed, a second 5
            // changes nothing.
            for (uint32_t known : ids)
                present = present || known == id;
            if (!present)
                ids.PushBack(id);
        }

        fArray<WorldAssetPackage*>& packages = world->AssetPackages();
        packages.Reserve(packages.Count() + m_packageNames.Count());
        // A null package is not stored, so the loops here and in WaitForLoads need no test for it.
        for (const fStringA& name : m_packageNames)
            if (WorldAssetPackage* package = m_services->CreateAssetPackage(name))
                packages.PushBack(package);
        for (WorldAssetPackage* package : packages)
            package->StartLoad();

        m_services->ApplyOverlays(*world, world->CreateLoadContext(m_base));
        if ((d->flags & WorldLoadDescription::kWaitForPresentation) && m_presentation)
            m_presentation->Begin(0);
    }
    // Requested even without a description; Finish or Release gives it back.
    m_budget = m_services->RequestCollectionBudget(kCollectionBudgetMicroseconds);
    stage = 1;
}

void WorldLoader::AddConditionalArchives(const WorldLoadDescription& d)
{
    for (uint32_t g = 0; g < d.conditionalArchiveCount; ++g)
    {
        const WorldConditionalArchives& group = d.conditionalArchives[g];
        const fStringA path = m_services->MakePlatformContentPath(fStringA(group.contentPath ? group.contentPath : ""));
        if (!m_services->FileExists(path))
            continue;
        for (uint32_t i = 0; i < group.archiveCount; ++i)
            m_archives.PushBack(fStringA(group.archives[i]));
    }
}

WorldLoader::LoadWait WorldLoader::WaitForLoads()
{
    m_services->ProcessCompletedRequests();
    fStringA failed;
    // Failures are looked for before progress, so one failed archive or package ends the wait
    // while others are still loading.
    if (m_services->FindFailedOverlay(*world, failed))
    {
        fLogError(g_logWorld, "World", "world %s: its archive %s failed to load", world->Name().CStr(), failed.CStr());
        m_contentFailed = true;
        return LoadWait::kFailed;
    }
    for (uint64_t i = 0; i < world->AssetPackages().Count(); ++i)
        if (world->AssetPackages()[i]->Failed())
        {
            fLogError(g_logWorld, "World", "world %s: its asset package %s failed to load", world->Name().CStr(),
                      i < m_packageNames.Count() ? m_packageNames[i].CStr() : "?");
            m_contentFailed = true;
            return LoadWait::kFailed;
        }
    if (!m_services->OverlaysLoaded(*world))
        return LoadWait::kWaiting;
    for (WorldAssetPackage* package : world->AssetPackages())
        if (package->LoadState() != WorldAssetPackage::kLoaded)
            return LoadWait::kWaiting;
    const WorldLoadDescription* d = Description();
    // The presentation counts only when there is one and the description asks for it; otherwise
    // the finished loads are enough.
    const bool ready = !m_presentation || !d || !(d->flags & WorldLoadDescription::kWaitForPresentation) ||
                       m_presentation->IsReady();
    return ready ? LoadWait::kReady : LoadWait::kWaiting;
}

// Queues at most one entity per call and returns false meanwhile. For 3 names, calls one to three
// queue them, and from the fourth on it asks whether the batch's token has completed. An empty
// list takes a token and asks at once. Clearing m_haveBatch on success makes the next list start
// with a token of its own.
bool WorldLoader::CreateEntities(const char* const* names, uint32_t count)
{
    if (!m_haveBatch)
    {
        m_haveBatch = true;
        m_batchQueued = 0;
        m_batchToken = m_services->TakeRequestToken(*world);
    }
    if (m_batchQueued < count)
    {
        m_services->QueueCreateEntity(*world, fStringA(names[m_batchQueued]), m_batchToken);
        ++m_batchQueued;
        return false;
    }
    if (!m_services->HaveRequestsCompleted(*world, m_batchToken))
        return false;
    m_haveBatch = false;
    return true;
}

bool WorldLoader::RunWorldScript()
{
    {
        // The scope ends with this block, before the coroutine is started or resumed.
        WorldScriptScope scope(world->CreateParams().scriptHost, &world->GetServiceTable(), world->GetResourceContext());
        // Several steps may pass through here before the modules are ready; the flag makes the
        // release happen once, and it is reset when the script is done.
        if (!m_releasedUnloadedModules)
        {
            m_releasedUnloadedModules = true;
            m_services->ReleaseUnloadedScriptModules();
        }
        if (!m_services->ProcessPendingScriptModules(kScriptModuleBudgetSeconds))
            return false;
    }
    if (!m_scriptLoader)
        m_scriptLoader = new WorldScriptLoader(this, m_services->ScriptState());
    // A coroutine left from an earlier step is resumed, not restarted. If Start leaves none, both
    // tests below fail and the script counts as done.
    if (!m_scriptLoader->HasCoroutine())
    {
        LuaRef table;
        m_services->GetWorldScriptTable(*world, table);
        m_scriptLoader->Start(table, "Load");
    }
    if (m_scriptLoader->HasCoroutine())
        m_scriptLoader->Resume();
    if (m_scriptLoader->HasCoroutine())
        return false;
    delete m_scriptLoader;
    m_scriptLoader = nullptr;
    m_releasedUnloadedModules = false;
    return true;
}

void WorldLoader::Finish()
{
    // A load that failed or was cancelled in stage 2 also ends here, with the world never set up,
    // so it takes the abort path.
    if (abort)
        world->AbortLoad();
    else
        world->FinishLoad();
    if (m_budget >= 0)
        m_services->ReleaseCollectionBudget(m_budget);
    m_budget = -1;
    stage = kFinished;
    world->SetLoader(nullptr);
}
