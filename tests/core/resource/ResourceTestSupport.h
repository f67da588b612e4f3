// Test doubles of the resource system: a provider over a plain name table, a scripted archive
// whose stage chains follow a per-archive script and log every call, and a fixture that starts
// and stops the resource system around each test.
#pragma once

#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/ResourceStage.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A provider holding entries by lower-case "symbol" and extension hash.
class FakeProvider : public ResourceProvider
{
public:
    // Like an archive going away: references attached here end, then every reference resolved to
    // one of its entries (through some context) is moved off the entry before the entry goes.
    ~FakeProvider() override
    {
        ResourceLockScope lock;
        DetachReferences();
        auto entries = std::move(m_entries);
        m_entries.clear();
        for (auto& kv : entries)
            ResourceReference::EvictReferences(kv.second.get());
    }
    ResourceEntry* Add(const std::string& lowerSymbol, const char* extension)
    {
        auto e = std::make_unique<ResourceEntry>();
        e->data = reinterpret_cast<uint64_t>(e.get()) + 16;  // any address above 3
        ResourceEntry* raw = e.get();
        m_entries[{lowerSymbol, ResourceHash(extension)}] = std::move(e);
        return raw;
    }
    // Takes the entry out (references on it must be evicted by the caller).
    void Remove(const std::string& lowerSymbol, const char* extension)
    {
        m_removed.push_back(std::move(m_entries[{lowerSymbol, ResourceHash(extension)}]));
        m_entries.erase({lowerSymbol, ResourceHash(extension)});
    }
    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) override
    {
        const ResourceLowerSymbol lowered(symbol);
        const char* lowerSymbol = lowered.Text();
        lastSymbol = lowerSymbol;
        lastExtensionHash = extensionHash;
        ++findCalls;
        auto it = m_entries.find({lowerSymbol, extensionHash});
        return it == m_entries.end() ? nullptr : it->second.get();
    }
    void VisitArchives(ResourceArchiveVisitor&, void*, void*) override {}
    uint32_t DepthOf(const ResourceProvider* other) override { return other == this ? 1 : 0; }
    void EnumerateResources(ResourceEnumerator&, const fStringA&) override {}
    void VisitArchiveNames(ResourceArchiveNameVisitor&) override {}
    int64_t GetMemoryUse(const fStringA&, uint64_t&, uint64_t&) override { return -1; }
    bool RequestPart(const fStringA&, const fStringA&, int32_t, float) override { return true; }
    bool ReleasePart(const fStringA&) override { return true; }
    bool IsPartLoaded(const fStringA&) override { return false; }
    bool HasPart(const fStringA& name) override { return hasPart; }

    std::string lastSymbol;
    uint32_t lastExtensionHash = 0;
    int findCalls = 0;
    bool hasPart = false;

private:
    std::map<std::pair<std::string, uint32_t>, std::unique_ptr<ResourceEntry>> m_entries;
    std::vector<std::unique_ptr<ResourceEntry>> m_removed;
};

class CountingListener : public ResourceListener
{
public:
    void OnReferenceChanged() override { ++calls; }
    int calls = 0;
};

// One step of a scripted chain: result to answer, after taking `reads` tracker slots (left in
// flight for the test to complete).
struct FakeStep
{
    int32_t result;
    int reads = 0;
};

class FakeArchive;

// Shared log of every archive call, in order.
struct FakeLog
{
    std::vector<std::string> events;
    std::vector<int32_t> slots;  // tracker slots taken by stages, in order
    bool stagesOnRenderThread = true;
    int stageRuns = 0;
    std::string Joined() const
    {
        std::string s;
        for (auto& e : events)
            s += (s.empty() ? "" : ",") + e;
        return s;
    }
};
FakeLog& Log();

class FakeArchive : public ResourceArchive
{
public:
    FakeArchive(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context, ResourceLoader* loader);
    ~FakeArchive() override;

    // Script of the next chain(s): steps consumed in order; an empty script finishes at once.
    std::deque<FakeStep> script;
    bool refuseOpen = false;
    bool selective = false;
    std::vector<std::string> linkedNames;     // opened as dependent archives after the main part
    std::map<std::string, uint32_t> parts;    // part name -> index
    std::map<uint32_t, int32_t> partStates;   // 3 loaded, 4 active
    std::map<std::string, std::unique_ptr<ResourceEntry>> entries;  // "symbol:hash"

    ResourceEntry* AddEntry(const std::string& lowerSymbol, const char* extension);
    std::string Short() const;  // last path component

    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) override;
    bool HasPart(const fStringA& partName) override;
    int32_t IsPartLoaded(const fStringA& partName) override;
    bool RequestPart(const fStringA& partName, const fStringA& requesterName, int32_t priority,
                     uint64_t order) override;
    bool ReleasePart(const fStringA& partName) override;
    void RequestDebugData() override;
    uint32_t LinkedArchiveCount() const override { return uint32_t(m_linked.size()); }
    ResourceArchiveHandle* LinkedArchive(uint32_t i) const override { return m_linked[i]; }

    bool OpenMain(const fStringA& requestName) override;
    bool OpenPart(uint32_t part, const fStringA& requestName) override;
    bool OpenDebugData() override;
    ResourceStage* CurrentStage() override { return m_stage; }
    void OpenLinkedArchives() override;
    void ActivatePart(uint32_t part) override;
    void DeactivatePart(uint32_t part) override;
    bool SelectiveRefresh() const override { return selective; }
    void UnloadPart(uint32_t part) override;
    void FreeDebugData() override;
    void RefreshReferences() override;

    int32_t RunScriptedStage(ResourceCompletionTracker& tracker);

protected:
    void UnloadContent() override;
    void OnRequestsReleased() override;

private:
    void EvictAll();
    void Record(const std::string& what) { Log().events.push_back(what + " " + Short()); }
    ResourceStage* m_stage;
    std::vector<ResourceArchiveHandle*> m_linked;
    uint32_t m_chainPart = kPartNone;
};

// The archive of a handle, as the fake.
inline FakeArchive* Fake(ResourceArchiveHandle* h) { return static_cast<FakeArchive*>(h->Archive()); }
ResourceArchive* MakeFakeArchive(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context,
                                 ResourceLoader* loader);

// Starts the resource system with the fake archive factory; checks that stopping leaves no
// archive handle behind.
class ResourceFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    ResourceLoader* Loader() { return ResourceManager::Get()->Loader(); }
    // The per-frame resource step until the loader is idle (task-system scheduler).
    void RunFrames(int maxFrames = 64);
};
