// Streaming against std:: peers on the same work, in one run: FindForEntity of the asset package
// provider against a std::unordered_map<uint64_t, AssetPackage*> lookup over 100,000 entities,
// and request handles attached and detached on 1,000 streams by 8 threads against a
// std::mutex-guarded std::list per stream whose requests splice in a node they own, so neither
// side allocates per attach (beside it, the older peer that inserts a new node per attach);
// threads started first on both sides. One
// paired-ratio line per pair (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/AssetPackageLoader.h"
#include "kestro/src/core/streaming/AssetPackageProvider.h"
#include "kestro/src/core/streaming/Stream.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <list>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// ---- FindForEntity ----
class NullEntities final : public Entity::EntityManagerInterface
{
public:
    void Lock() override {}
    void Unlock() override {}
    void ReportFeatureActivation(EntityID, int32_t, const FeatureMask&) override {}
    void* GetComponentInterface(EntityID, uint32_t) override { return nullptr; }
};

class NoWorld final : public Resource::AssetPackageWorld
{
public:
    Resource::ContentPackManager* GetContentPackManager() override { return nullptr; }
    ResourceContext* GetResourceContext() override { return nullptr; }
    Entity::EntityManagerImpl* GetEntityManager() override { return nullptr; }
    fStringA GetEntityName(EntityID e) override { return fStringA::FromUInt64(e); }
};
NoWorld g_noWorld;

KESTRO_BENCH_GROUP(FindForEntity)
{
    constexpr uint32_t kEntities = 100000, kSources = 64;
    ResourceSystemAddUse();
    Resource::SetAssetPackageWorldLookup([](World*) -> Resource::AssetPackageWorld* { return &g_noWorld; });
    {
        ComponentRegistries registries;
        ComponentManagerSet set(&registries);
        auto* loader = new Resource::AssetPackageLoader();
        auto* provider = new Resource::AssetPackageProvider();
        set.AddComponentManager(loader);
        set.AddComponentManager(provider);
        NullEntities entities;
        Entity::ComponentManagerSetUpContext context;
        context.entityManager = &entities;
        set.SetUp(context);

        // Sources 1..64 each with a package of their own; entities above them use one of them.
        Resource::AssetPackageLoaderSpec none{nullptr, 0, nullptr, 0};
        std::vector<Resource::AssetPackageProviderSpec> specs(kEntities);
        Entity::NativeAddBatch loaders, providers;
        for (EntityID s = 1; s <= kSources; ++s)
            loaders.PushBack({s, &none});
        fStringA error;
        loader->AddComponentsToEntities(loaders, &error);
        std::unordered_map<uint64_t, Resource::AssetPackage*> peer;
        peer.reserve(kEntities);
        for (uint32_t i = 0; i < kEntities; ++i)
        {
            const EntityID e = 1000 + EntityID(i) * 3;
            specs[i].source = 1 + i % kSources;
            providers.PushBack({e, &specs[i]});
        }
        provider->AddComponentsToEntities(providers, &error);
        for (uint32_t i = 0; i < kEntities; ++i)
            peer.emplace(providers[i].entity, loader->FindRegistered(specs[i].source));
        Resource::AssetPackage* fallback = provider->DefaultPackage();

        // Every entity once in a random order, and one lookup in ten for an entity without one.
        std::vector<EntityID> order;
        for (uint32_t i = 0; i < kEntities; ++i)
            order.push_back(providers[i].entity + (i % 10 == 0 ? 1 : 0));
        std::shuffle(order.begin(), order.end(), std::mt19937_64(7));

        auto ours = [&] {
            uintptr_t sum = 0;
            for (EntityID e : order)
                sum += reinterpret_cast<uintptr_t>(provider->FindForEntity(e));
            return sum;
        };
        auto theirs = [&] {
            uintptr_t sum = 0;
            for (EntityID e : order)
            {
                auto it = peer.find(e);
                sum += reinterpret_cast<uintptr_t>(it == peer.end() ? fallback : it->second);
            }
            return sum;
        };
        Bench::Check(ours() == theirs(), "FindForEntity and the unordered_map disagree");
        volatile uintptr_t sink = 0;
        Bench::Pair("FindForEntity over 100,000 entities vs std::unordered_map", 1.2,
                    [&] { return Bench::Time([&] { sink = sink + ours(); }); },
                    [&] { return Bench::Time([&] { sink = sink + theirs(); }); });
        set.DeleteAll(set.Present());
    }
    Resource::SetAssetPackageWorldLookup(nullptr);
    ResourceSystemReleaseUse();
}

// ---- request handles ----
class BenchStream final : public Resource::Stream
{
public:
    BenchStream() : Stream(fStringA("s"), 1) {}
    fStringA Describe() override { return Name(); }
    void GetMemory(Resource::StreamMemory& out) override { out = {}; }
    bool CanLoad() override { return true; }
    bool CanUnload() override { return true; }
    bool IsLoadDone() override { return true; }
    bool IsUnloadDone() override { return true; }
    void BeginLoad() override {}
    void BeginUnload() override {}
    bool IsDummy() const override { return false; }
};

struct PeerRequest
{
    float priority;
};

struct PeerStream
{
    std::mutex lock;
    std::list<PeerRequest*> requesters;
};

// The fair form: each stream's lock and list on a cache line of its own, as ours keeps its
// streams, so no two threads' streams share a line.
struct alignas(64) AlignedPeerStream
{
    std::mutex lock;
    std::list<PeerRequest*> requesters;
};

// The peer's cycles over one thread's streams: each held request leaves its stream and joins the
// next. Spliced, a request owns its list node and moves it in and out, as ours links its own
// record; otherwise every attach inserts a new node.
constexpr int kHeld = 4;  // requests each thread holds at once, on both sides

template <bool kSplice, typename StreamT>
void PeerCycles(std::vector<StreamT>& peers, const std::vector<uint32_t>& picks)
{
    struct Held
    {
        StreamT* stream = nullptr;
        PeerRequest request{0.0f};
        std::list<PeerRequest*> node{&request};
        std::list<PeerRequest*>::iterator at;
    } held[kHeld];
    auto detach = [](Held& h) {
        if (!h.stream)
            return;
        std::lock_guard<std::mutex> lock(h.stream->lock);
        if constexpr (kSplice)
            h.node.splice(h.node.end(), h.stream->requesters, h.at);
        else
            h.stream->requesters.erase(h.at);
        h.stream = nullptr;
    };
    for (size_t i = 0; i < picks.size(); ++i)
    {
        Held& h = held[i % kHeld];
        detach(h);
        StreamT& s = peers[picks[i]];
        std::lock_guard<std::mutex> lock(s.lock);
        h.request.priority = 0.5f;
        if constexpr (kSplice)
        {
            h.at = h.node.begin();
            s.requesters.splice(s.requesters.end(), h.node, h.at);
        }
        else
            h.at = s.requesters.insert(s.requesters.end(), &h.request);
        h.stream = &s;
    }
    for (auto& h : held)
        detach(h);
}

KESTRO_BENCH_GROUP(StreamRequests)
{
    constexpr int kThreads = 8, kStreams = 1000, kCycles = 20000;
    std::vector<BenchStream*> streams;
    for (int i = 0; i < kStreams; ++i)
    {
        streams.push_back(new BenchStream());
        streams.back()->AddRef();
    }
    std::vector<PeerStream> peers(kStreams);
    std::vector<AlignedPeerStream> alignedPeers(kStreams);
    // The same stream sequence for both sides, one per thread.
    std::vector<std::vector<uint32_t>> picks(kThreads);
    for (int t = 0; t < kThreads; ++t)
    {
        std::mt19937 rng(uint32_t(t + 1));
        for (int i = 0; i < kCycles; ++i)
            picks[t].push_back(rng() % kStreams);
    }
    Bench::ThreadGang gang(kThreads);

    auto ours = [&](int t) {
        Resource::StreamRequest held[kHeld];
        for (int i = 0; i < kCycles; ++i)
            held[i % kHeld].Reset(streams[picks[t][i]], 0.5f);
        for (auto& r : held)
            r.Reset(nullptr, 0.0f);
    };
    auto theirs = [&](int t) { PeerCycles<false>(peers, picks[t]); };
    auto spliced = [&](int t) { PeerCycles<true>(peers, picks[t]); };
    auto alignedSpliced = [&](int t) { PeerCycles<true>(alignedPeers, picks[t]); };
    gang.Run(ours);
    gang.Run(theirs);
    gang.Run(spliced);
    gang.Run(alignedSpliced);
    bool clean = true;
    for (int i = 0; i < kStreams; ++i)
        clean = clean && !streams[i]->HasRequesters() && streams[i]->RefCount() == 1 && peers[i].requesters.empty() &&
                alignedPeers[i].requesters.empty();
    Bench::Check(clean, "request lists not empty after the run");
    const std::string cores = " (" + std::to_string(kThreads) + " threads on " + std::to_string(Bench::UsableCores()) + " cores)";
    Bench::Pair("StreamRequest attach/detach, 8 threads on 1,000 streams vs cache-line-aligned mutex + std::list "
                "splicing its own node" + cores,
                2.0, [&] { return gang.Run(ours); }, [&] { return gang.Run(alignedSpliced); });
    Bench::Pair("StreamRequest attach/detach, 8 threads on 1,000 streams vs mutex + std::list splicing its own node" + cores,
                0, [&] { return gang.Run(ours); }, [&] { return gang.Run(spliced); });
    Bench::Pair("StreamRequest attach/detach, 8 threads on 1,000 streams vs mutex + std::list inserting a new node" + cores,
                0, [&] { return gang.Run(ours); }, [&] { return gang.Run(theirs); });
    for (BenchStream* s : streams)
        s->Release();
}
} // namespace
