// Test doubles of streaming: streams whose memory, load readiness and load and unload times are
// scripted, a provider that makes them by name, and a releaser that gives back what it is told.
#pragma once

#include "kestro/src/core/streaming/Stream.h"
#include "kestro/src/core/streaming/StreamGroup.h"
#include "kestro/src/core/streaming/StreamManager.h"
#include "kestro/src/core/streaming/StreamProvider.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// What a FakeStream reports and how long it takes. The stream copies it when created, so a later
// change to a provider's script affects new streams only.
struct FakeStreamScript
{
    Resource::StreamMemory memory;
    bool canLoad = true;
    int loadPolls = 0;    // IsLoadDone answers false this many times after BeginLoad
    int unloadPolls = 0;  // likewise IsUnloadDone after BeginUnload
};

// A stream that does no real work: the load and unload calls reset countdowns, and the done
// queries count them down. The log is optional and not owned; it must outlive the stream, because
// the destructor adds the last entry.
class FakeStream final : public Resource::Stream
{
public:
    FakeStream(const fStringA& name, const FakeStreamScript& script, std::vector<std::string>* log)
        : Stream(name, 1), m_script(script), m_log(log)
    {
    }
    ~FakeStream() override
    {
        if (m_log)
            m_log->push_back(std::string("destroy ") + Name().CStr());
    }
    fStringA Describe() override { return Name(); }
    void GetMemory(Resource::StreamMemory& out) override
    {
        ++memoryFetches;
        out = m_script.memory;
    }
    bool CanLoad() override { return m_script.canLoad; }
    bool CanUnload() override { return true; }
    // The count drops after the comparison, so with loadPolls 2 the answers are false, false,
    // true, and with 0 the first is true. It goes on falling below zero until BeginLoad sets it
    // again.
    bool IsLoadDone() override { return m_loadLeft-- <= 0; }
    bool IsUnloadDone() override { return m_unloadLeft-- <= 0; }
    void BeginLoad() override
    {
        // Setting the count on each start makes a reload wait as long as the first load.
        m_loadLeft = m_script.loadPolls;
        if (m_log)
            m_log->push_back(std::string("load ") + Name().CStr());
    }
    void BeginUnload() override
    {
        m_unloadLeft = m_script.unloadPolls;
        if (m_log)
            m_log->push_back(std::string("unload ") + Name().CStr());
    }
    bool IsDummy() const override { return false; }

    // Counts the GetMemory calls, so a test can tell a fresh fetch from a remembered value.
    int memoryFetches = 0;

private:
    FakeStreamScript m_script;
    int m_loadLeft = 0;
    int m_unloadLeft = 0;
    std::vector<std::string>* m_log;
};

// Creates streams by looking their names up in public tables that a test fills in before it makes
// requests.
class FakeProvider final : public Resource::StreamProvider
{
public:
    FakeProvider(const char* name, const char* group = "Default", std::vector<std::string>* log = nullptr)
        : StreamProvider(fStringA(name), SymbolHandle(group)), m_log(log)
    {
    }
    Resource::Stream* CreateStream(const fStringA& name) override
    {
        auto it = scripts.find(name.CStr());
        Resource::Stream* s = nullptr;
        // The dummy table is asked first and wins over a script of the same name. A name in
        // neither table gets the default script: loadable, and done at the first poll.
        if (dummies.count(name.CStr()))
            s = new Resource::DummyStream(name);
        else
            s = new FakeStream(name, it == scripts.end() ? FakeStreamScript{} : it->second, m_log);
        // The stream is returned with a reference that the caller has to release.
        s->AddRef();
        return s;
    }
    Resource::StreamMemory GetMemory(const SymbolHandle& group) override
    {
        // The memory belongs to the provider's own group; another group is told zero.
        return group == GroupName() ? memory : Resource::StreamMemory{};
    }
    bool IsReady() const override { return ready; }
    fStringA Describe() const override { return fStringA(describe.c_str()); }

    std::map<std::string, FakeStreamScript> scripts;
    std::set<std::string> dummies;
    std::string describe;
    Resource::StreamMemory memory;
    bool ready = true;

private:
    std::vector<std::string>* m_log;
};

// Hands out memory from a fixed stock and records the requests in order.
class FakeReleaser final : public Resource::StreamMemoryReleaser
{
public:
    void Release(Resource::StreamMemory& freed, const Resource::StreamMemory& need) override
    {
        asked.push_back(need);
        // Takes the smaller of need and stock for CPU and GPU separately: a need of {5, 1} from a
        // stock of {3, 4} frees {3, 1} and leaves {0, 3}. The old value of freed is overwritten,
        // not added to.
        freed = Resource::StreamMemory{need.cpu < available.cpu ? need.cpu : available.cpu,
                                       need.gpu < available.gpu ? need.gpu : available.gpu};
        available = Resource::SaturatingSub(available, freed);
    }
    Resource::StreamMemory available;
    std::vector<Resource::StreamMemory> asked;
};

// A symbol table around each test.
class SymbolFixture : public ::testing::Test
{
protected:
    // A derived fixture calls this before it makes symbol handles, and calls the base TearDown
    // after it has dropped them.
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};

constexpr uint64_t kMiB = uint64_t(1) << 20;
