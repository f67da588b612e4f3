// Re-resolving resource references through three nested contexts over 100,000 entries, against
// three std::unordered_map layers probed in the same order and keyed by the same precomputed
// symbol and extension hashes. One paired-ratio line (peer time / our time; above 1 = ours
// faster); the engine's lookups are checked to allocate nothing (engine heap blocks and global
// operator new calls), outside the timing.
#include "common/PairedRatio.h"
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

// One layer as the engine sees it: a provider owning a std::unordered_map keyed by symbol hash and
// extension hash, which the peer probes too (through a pointer to it), so both sides pay the same
// index cost and the pair measures what the references and contexts add.
using LayerMap = std::unordered_map<uint64_t, ResourceEntry*>;

class IndexProvider final : public ResourceProvider
{
public:
    // As the engine's archive handles: layers side by side answer in one call.
    RunFinder InOrderFinder() const override { return &FindRunOf<IndexProvider>; }
    void Add(uint64_t key, ResourceEntry* entry) { m_map.emplace(key, entry); }
    const LayerMap& Map() const { return m_map; }
    ResourceEntry* Find(const ResourceSymbolText&, uint32_t extensionHash, uint32_t symbolHash) override
    {
        auto it = m_map.find(uint64_t(symbolHash) << 32 | extensionHash);
        return it == m_map.end() ? nullptr : it->second;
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
    LayerMap m_map;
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
    const LayerMap* peer[3] = {};  // the layers' maps, [0] outer layer first, as the contexts ask
    std::vector<uint64_t> peerKeys;                         // symbol hash << 32 | extension hash

    World()
    {
        fMemorySystem& system = fMemorySystem::Startup();
        g_heap = new (g_heapStorage)
            fHeap(512u << 20, nullptr, fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagSmallBlockPages);
        system.SetDefaultHeap(g_heap);
        SmallBlockInitDefault();
        ResourceSystemAddUse();

        const uint32_t extensionHash = ResourceHash("mdl");
        for (int l = 0; l < 3; ++l)
            layers[l] = new IndexProvider;
        entries.resize(kEntries);
        for (int i = 0; i < kEntries; ++i)
        {
            char name[64];
            snprintf(name, sizeof(name), "Scenery\\Props\\Bench_%05d:mdl", i);
            names.emplace_back(name);
            entries[i].data = uint64_t(0x10000 + i * 16);
            peerKeys.push_back(uint64_t(SymbolHash(name)) << 32 | extensionHash);
        }
        // The layers are built in one go, as an archive's index comes in one piece: no other
        // allocation falls between their nodes.
        for (int i = 0; i < kEntries; ++i)
            layers[i % 3]->Add(peerKeys[i], &entries[i]);
        for (int l = 0; l < 3; ++l)
            peer[l] = &layers[l]->Map();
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
    for (uint64_t k : w.peerKeys)
        for (const LayerMap* layer : w.peer)
        {
            auto it = layer->find(k);
            if (it != layer->end())
            {
                sum += it->second->data;
                break;
            }
        }
    return sum;
}

KESTRO_BENCH_GROUP(ResourceReferences)
{
    World& w = GetWorld();
    const uint64_t heapBefore = EngineHeapAllocations();
    const uint64_t newBefore = g_newCalls.load();
    const uint64_t engineSum = EnginePass(w);
    const uint64_t heapDuring = EngineHeapAllocations() - heapBefore;
    const uint64_t newDuring = g_newCalls.load() - newBefore;
    Bench::Check(engineSum == PeerPass(w), "resolved entries differ");
    Bench::Check(heapDuring == 0 && newDuring == 0,
                 "resolving allocated: engine heap " + std::to_string(heapDuring) + ", operator new " +
                     std::to_string(newDuring));
    uint64_t oursSum = 0, peerSum = 0;
    Bench::Pair(
        "resource reference resolve through 3 contexts (100,000 references) vs 3 std::unordered_map layers "
        "on precomputed hashes",
        0.8, [&] { return Bench::Time([&] { oursSum += EnginePass(w); }); },
        [&] { return Bench::Time([&] { peerSum += PeerPass(w); }); });
}
} // namespace
