// The scripted archive, its stage and the resource fixture.
#include "ResourceTestSupport.h"

#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceScheduler.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

// Stands in for real archives in the resource tests: opening, stages and parts follow a script and
// leave their trace in one shared log. An Open call notes which part its chain is for, the stage
// then passes each run to RunScriptedStage, and activation makes the content findable. Part states
// are plain numbers: 3 once the chain has ended, 4 while active, no entry after unloading. The
// fixture starts the resource system around each test, and RunFrames drives the loader by hand.
FakeLog& Log()
{
    static FakeLog log;
    return log;
}

namespace
{
class FakeStage : public ResourceStage
{
public:
    explicit FakeStage(FakeArchive* archive) : m_archive(archive) {}
    int32_t Run(ResourceArchive& archive, ResourceCompletionTracker& tracker) override
    {
        return static_cast<FakeArchive&>(archive).RunScriptedStage(tracker);
    }
    const char* Name() const override { return "FakeStage"; }

private:
    FakeArchive* m_archive;
};
} // namespace

ResourceArchive* MakeFakeArchive(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context,
                                 ResourceLoader* loader)
{
    return new FakeArchive(owner, name, context, loader);
}

FakeArchive::FakeArchive(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context,
                         ResourceLoader* loader)
    : ResourceArchive(owner, name, context, loader), m_stage(new FakeStage(this))
{
}

FakeArchive::~FakeArchive()
{
    // The entries die with the members after this body, so their rings must be emptied before it
    // ends.
    if (GetState() != kUnloaded)
        UnloadContent();
    EvictAll();
    m_stage->Release();
}

void FakeArchive::EvictAll()
{
    // As an archive does when its entry table goes: the entries are unfindable (state is not
    // loaded), so every reference leaves their rings.
    ResourceLockScope lock;
    for (auto& e : entries)
        ResourceReference::EvictReferences(e.second.get());
}

std::string FakeArchive::Short() const
{
    std::string n = Name().CStr();
    const size_t s = n.find_last_of("\\/");
    return s == std::string::npos ? n : n.substr(s + 1);
}

ResourceEntry* FakeArchive::AddEntry(const std::string& lowerSymbol, const char* extension)
{
    auto e = std::make_unique<ResourceEntry>();
    e->archive = this;
    // A non-null value that differs per entry: an entry at 0x1000 gets 0x1010.
    e->data = reinterpret_cast<uint64_t>(e.get()) + 16;
    ResourceEntry* raw = e.get();
    // The symbol must be lower case already, because Find lowers the text it looks up. Adding the
    // same symbol and extension again destroys the earlier entry and ends the use of its pointer.
    entries[lowerSymbol + ":" + std::to_string(ResourceHash(extension))] = std::move(e);
    return raw;
}

ResourceEntry* FakeArchive::Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash)
{
    const ResourceLowerSymbol lowered(symbol);
    const char* lowerSymbol = lowered.Text();
    // Entries stay in the table while unloaded, so this test is what hides them.
    if (GetState() != kLoaded)
        return nullptr;
    auto it = entries.find(std::string(lowerSymbol) + ":" + std::to_string(extensionHash));
    if (it != entries.end())
        return it->second.get();
    // Own entries win over linked archives, which are asked in link order.
    for (ResourceArchiveHandle* h : m_linked)
        if (ResourceEntry* e = h->Find(symbol, extensionHash, symbolHash))
            return e;
    return nullptr;
}

bool FakeArchive::HasPart(const fStringA& partName) { return parts.count(partName.CStr()) != 0; }

int32_t FakeArchive::IsPartLoaded(const fStringA& partName)
{
    auto it = parts.find(partName.CStr());
    if (it == parts.end())
        return 0;
    auto st = partStates.find(it->second);
    // 0 is an unknown name, 1 a known part that is not active, 2 an active one.
    return st != partStates.end() && st->second >= 4 ? 2 : 1;
}

bool FakeArchive::RequestPart(const fStringA& partName, const fStringA& requesterName, int32_t priority,
                              uint64_t order)
{
    auto it = parts.find(partName.CStr());
    if (it == parts.end())
        return false;
    // True means only that the part is known and its request queued; nothing is loaded yet.
    Loader()->AddPartRequest(ResourceRequest::Create(this, it->second, requesterName, priority, order));
    return true;
}

bool FakeArchive::ReleasePart(const fStringA& partName)
{
    auto it = parts.find(partName.CStr());
    if (it == parts.end())
        return false;
    Loader()->AddReleaseRequest(ResourceRequest::Create(this, it->second, fStringA(), 0, 0));
    return true;
}

void FakeArchive::RequestDebugData()
{
    Loader()->AddPartRequest(ResourceRequest::Create(this, kPartDebug, fStringA(), -1, 0));
}

bool FakeArchive::OpenMain(const fStringA& requestName)
{
    if (GetState() != kOpenQueued || refuseOpen)
        return false;
    Record("OpenMain");
    m_chainPart = kPartMain;
    SetState(kOpening);
    return true;
}

bool FakeArchive::OpenPart(uint32_t part, const fStringA& requestName)
{
    // Uses find, so that asking adds no state. A deactivated part, at 3, is still refused until
    // UnloadPart erases it.
    auto st = partStates.find(part);
    if (refuseOpen || (st != partStates.end() && st->second >= 3))
        return false;
    Record("OpenPart" + std::to_string(part));
    m_chainPart = part;
    return true;
}

bool FakeArchive::OpenDebugData()
{
    if (GetState() != kLoaded || refuseOpen)
        return false;
    Record("OpenDebug");
    m_chainPart = kPartDebug;
    return true;
}

int32_t FakeArchive::RunScriptedStage(ResourceCompletionTracker& tracker)
{
    FakeLog& log = Log();
    ++log.stageRuns;
    // Only ever cleared here, so one run on another thread shows until the log is reset.
    if (!TaskScheduler::IsAffinityThread(kTaskAffinityRender))
        log.stagesOnRenderThread = false;
    // An exhausted script ends the chain: with two kRunNext steps, the third run returns kDone.
    if (script.empty())
    {
        if (m_chainPart != kPartMain && m_chainPart != kPartDebug)
            partStates[m_chainPart] = 3;
        return ResourceStage::kDone;
    }
    FakeStep step = script.front();
    script.pop_front();
    for (int i = 0; i < step.reads; ++i)
        log.slots.push_back(tracker.AllocateSlot(this));
    if (step.result == ResourceStage::kFailed)
    {
        Record("Failed");
        SetState(kFailed);
    }
    return step.result;
}

void FakeArchive::OpenLinkedArchives()
{
    // Links are made once per load; UnloadContent empties the list so that the next load can link
    // again.
    if (!m_linked.empty() || linkedNames.empty())
        return;
    std::string folder = Name().CStr();
    // "a\b\main" gives "a\b\". Without a separator npos + 1 wraps to 0 and the folder is empty.
    folder = folder.substr(0, folder.find_last_of("\\/") + 1);
    for (const std::string& n : linkedNames)
    {
        ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA((folder + n).c_str()), Context());
        m_linked.push_back(h);
        ::AddDependentRequest(h, Owner(), RequestName(), Loader()->OpenChainEnd());
    }
}

void FakeArchive::ActivatePart(uint32_t part)
{
    Record("Activate" + std::string(part == kPartMain ? "" : std::to_string(part)));
    if (part != kPartMain)
    {
        partStates[part] = 4;
        return;
    }
    // Set before the linked archives are visited: when two archives link each other, the second
    // finds the first loaded and does not activate it again.
    SetState(kLoaded);
    for (ResourceArchiveHandle* h : m_linked)
        if (h->Archive()->GetState() == kMainLoaded || h->Archive()->GetState() == kOpening)
            static_cast<FakeArchive*>(h->Archive())->ActivatePart(kPartMain);
}

void FakeArchive::DeactivatePart(uint32_t part)
{
    Record("Deactivate" + std::to_string(part));
    // Back to opened but inactive, so IsPartLoaded returns 1 and ActivatePart can raise it to 4
    // again.
    partStates[part] = 3;
}

void FakeArchive::UnloadPart(uint32_t part)
{
    Record("UnloadPart" + std::to_string(part));
    partStates.erase(part);
}

void FakeArchive::FreeDebugData() { Record("FreeDebug"); }
void FakeArchive::RefreshReferences() { Record("Refresh"); }

void FakeArchive::UnloadContent()
{
    Record("Unload");
    EvictAll();
    partStates.clear();
    std::vector<ResourceArchiveHandle*> linked;
    // The list is emptied before any handle is released, so nothing that a release sets off can
    // reach these handles through m_linked.
    linked.swap(m_linked);
    for (ResourceArchiveHandle* h : linked)
        ::Release(h);
}

void FakeArchive::OnRequestsReleased()
{
    // Drops only the requests made in OpenLinkedArchives; the handles stay held until
    // UnloadContent.
    for (ResourceArchiveHandle* h : m_linked)
        ::ReleaseDependentRequest(h);
}

void ResourceFixture::SetUp()
{
    Log() = FakeLog();
    SetResourceArchiveFactory(&MakeFakeArchive);
    ResourceSystemAddUse();
    ASSERT_NE(ResourceManager::Get(), nullptr);
}

void ResourceFixture::TearDown()
{
    // Must be the last use, or the manager outlives the test and the next check fails.
    ResourceSystemReleaseUse();
    EXPECT_EQ(ResourceManager::Get(), nullptr);
    EXPECT_FALSE(ResourceArchiveRegistryExists());
    SetResourceArchiveFactory(nullptr);
}

// Stops early once the loader is idle. Running out of frames is not reported, so callers must
// check the states they expect.
void ResourceFixture::RunFrames(int maxFrames)
{
    ResourceManager* m = ResourceManager::Get();
    for (int i = 0; i < maxFrames; ++i)
    {
        m->Lock();
        m->Loader()->AdmitRequests();
        m->Loader()->ProcessCompletedRequests();
        m->Unlock();
        m->Lock();
        m->Loader()->ProcessUnloadRequests();
        m->Loader()->RunStages();
        m->Unlock();
        if (!m->Loader()->IsBusy() && !m->Loader()->HasUnloadRequests())
        {
            // Completing and admitting requests can bring new work, so idleness is decided again
            // afterwards, under the lock.
            m->Lock();
            m->Loader()->ProcessCompletedRequests();
            m->Loader()->AdmitRequests();
            const bool idle = !m->Loader()->IsBusy() && !m->Loader()->HasUnloadRequests();
            m->Unlock();
            if (idle)
                return;
        }
    }
}
