// Re-resolving resource references through three nested contexts over 100,000 entries, against
// std::unordered_map<std::string, void*> lookups of the same names. Prints the ratio
// (peer time / engine time: above 1 means the engine is faster) and the heap allocations counted
// during the engine's lookups (engine heap blocks and global operator new calls).
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
std::atomic<uint64_t> g_newCalls{0};
}

// Counting replacements of the global allocation functions (malloc underneath, as without them).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n)
{
    g_newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    std::abort();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace
{
constexpr int kEntries = 100000;

// An in-memory index of one layer, matching as an archive does: by symbol hash and extension
// hash (an archive bisects its sorted entries by symbol hash; this one probes a hash table).
class IndexProvider : public ResourceProvider
{
public:
    struct Slot
    {
        uint32_t symbolHash;
        uint32_t extensionHash;
        ResourceEntry* entry;
    };
    explicit IndexProvider(size_t capacity) : m_mask(capacity - 1), m_slots(capacity, Slot{0, 0, nullptr}) {}
    void Add(uint32_t symbolHash, uint32_t extensionHash, ResourceEntry* entry)
    {
        for (size_t i = Mix(symbolHash, extensionHash) & m_mask;; i = (i + 1) & m_mask)
            if (!m_slots[i].entry)
            {
                m_slots[i] = Slot{symbolHash, extensionHash, entry};
                return;
            }
    }
    ResourceEntry* Find(const char* lowerSymbol, uint32_t extensionHash, uint32_t symbolHash) override
    {
        for (size_t i = Mix(symbolHash, extensionHash) & m_mask;; i = (i + 1) & m_mask)
        {
            const Slot& s = m_slots[i];
            if (!s.entry)
                return nullptr;
            if (s.symbolHash == symbolHash && s.extensionHash == extensionHash)
                return s.entry;
        }
    }
    void VisitArchives(ResourceArchiveVisitor&, void*, void*) override {}
    uint32_t DepthOf(const ResourceProvider* other) override { return other == this; }
    void EnumerateResources(ResourceEnumerator&, const fStringA&) override {}
    void VisitArchiveNames(ResourceArchiveNameVisitor&) override {}
    int64_t GetMemoryUse(const fStringA&, uint64_t&, uint64_t&) override { return -1; }
    bool RequestPart(const fStringA&, const fStringA&, int32_t, float) override { return false; }
    bool ReleasePart(const fStringA&) override { return false; }
    bool IsPartLoaded(const fStringA&) override { return true; }
    bool HasPart(const fStringA&) override { return false; }

private:
    static size_t Mix(uint32_t a, uint32_t b) { return size_t((uint64_t(a) * 0x9E3779B97F4A7C15ull) >> 40) ^ b; }
    size_t m_mask;
    std::vector<Slot> m_slots;
};

alignas(fHeap) unsigned char g_heapStorage[sizeof(fHeap)];
fHeap* g_heap = nullptr;

struct World
{
    std::vector<std::string> names;          // "Scenery\Props\Bench_00042:mdl"
    std::vector<ResourceEntry> entries;  // one table, as an archive keeps its entries
    IndexProvider* layers[3] = {};
    ResourceContext* contexts[3] = {};       // [0] outer, [1] middle, [2] inner
    std::vector<ResourceReference*> refs;
    std::unordered_map<std::string, void*> peer;
    std::vector<std::string> peerKeys;

    World()
    {
        fMemorySystem& system = fMemorySystem::Startup();
        g_heap = new (g_heapStorage)
            fHeap(512u << 20, nullptr, fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagSmallBlockPages);
        system.SetDefaultHeap(g_heap);
        SmallBlockInitDefault();
        ResourceSystemAddUse();

        const uint32_t extensionHash = ResourceHash("mdl");
        for (auto& layer : layers)
            layer = new IndexProvider(size_t(1) << 16);
        entries.resize(kEntries);
        for (int i = 0; i < kEntries; ++i)
        {
            char name[64];
            snprintf(name, sizeof(name), "Scenery\\Props\\Bench_%05d:mdl", i);
            names.emplace_back(name);
            entries[i].data = uint64_t(0x10000 + i * 16);
            layers[i % 3]->Add(SymbolHash(name), extensionHash, &entries[i]);
            peer.emplace(names[i], reinterpret_cast<void*>(entries[i].data));
        }
        contexts[0] = new ResourceContext(3);
        contexts[1] = new ResourceContext(2);
        contexts[2] = new ResourceContext(1);
        contexts[2]->SetSlot(0, layers[2]);
        contexts[1]->SetSlot(0, layers[1]);
        contexts[1]->SetSlot(1, contexts[2]);
        contexts[0]->SetSlot(0, layers[0]);
        contexts[0]->SetSlot(1, contexts[1]);
        for (int i = 0; i < kEntries; ++i)
            refs.push_back(new ResourceReference(fStringA(names[i].c_str()), contexts[0]));
        peerKeys = names;
    }
};

// Never destroyed: the summary at exit still uses it.
World& GetWorld()
{
    static World* world = new World;
    return *world;
}

uint64_t EngineHeapAllocations() { return uint64_t(g_heap->AllocationCount()) + g_heap->SmallBlockAllocationCount(); }

// One pass over every reference; the resolved address sum keeps the work observable.
uint64_t EnginePass(World& w)
{
    uint64_t sum = 0;
    ResourceLockScope lock;
    for (ResourceReference* r : w.refs)
    {
        ResourceReference::Resolve(*r);
        sum += r->Entry()->data;
    }
    return sum;
}

uint64_t PeerPass(World& w)
{
    uint64_t sum = 0;
    for (const std::string& k : w.peerKeys)
    {
        auto it = w.peer.find(k);
        sum += it == w.peer.end() ? 0 : reinterpret_cast<uint64_t>(it->second);
    }
    return sum;
}

void BM_ResolveThroughThreeContexts(benchmark::State& s)
{
    World& w = GetWorld();
    for (auto _ : s)
        benchmark::DoNotOptimize(EnginePass(w));
    s.SetItemsProcessed(s.iterations() * kEntries);
}

void BM_StdUnorderedMapLookup(benchmark::State& s)
{
    World& w = GetWorld();
    for (auto _ : s)
        benchmark::DoNotOptimize(PeerPass(w));
    s.SetItemsProcessed(s.iterations() * kEntries);
}

BENCHMARK(BM_ResolveThroughThreeContexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapLookup)->Unit(benchmark::kMillisecond);

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Summary
{
    ~Summary()
    {
        World& w = GetWorld();
        double engine = 1e9, peer = 1e9;
        uint64_t engineSum = 0, peerSum = 0;
        const uint64_t heapBefore = EngineHeapAllocations();
        const uint64_t newBefore = g_newCalls.load();
        uint64_t heapDuring = 0, newDuring = 0;
        for (int i = 0; i < 7; ++i)
        {
            auto t0 = std::chrono::steady_clock::now();
            engineSum = EnginePass(w);
            engine = std::min(engine, Seconds(t0));
            heapDuring = EngineHeapAllocations() - heapBefore;
            newDuring = g_newCalls.load() - newBefore;
            t0 = std::chrono::steady_clock::now();
            peerSum = PeerPass(w);
            peer = std::min(peer, Seconds(t0));
        }
        fprintf(stdout, "references resolved through 3 nested contexts over %d entries: %.2f ns/lookup; "
                        "std::unordered_map: %.2f ns/lookup; ratio %.2fx%s\n",
                kEntries, engine * 1e9 / kEntries, peer * 1e9 / kEntries, peer / engine,
                engineSum == peerSum ? "" : " (RESULTS DIFFER)");
        fprintf(stdout, "heap allocations during the engine's lookups: engine heap %llu, operator new %llu\n",
                static_cast<unsigned long long>(heapDuring), static_cast<unsigned long long>(newDuring));
    }
} g_summary;
} // namespace
