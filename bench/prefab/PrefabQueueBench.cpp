// The prefab manager's queues against a std::mutex-guarded std::map queue: 8 threads queue
// creations and component additions (ids from the same entity manager, the same parameter holders
// kept in a parameter map, the same tokens), then one processing pass hands every request to the
// entity manager. Both sides make the same entity-manager calls and the same component-id lookup
// by C string. The peer takes its locks the plain way, per call (the entity manager's once for the
// id and once for the token, its parameter map at queue time); the manager takes the entity
// manager's lock once per creation and enters the holders into its parameter map in the
// processing pass.
#include "common/PairedRatio.h"
#include "prefab/PrefabBenchSupport.h"

#include "data/prefab/PrefabManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "core/entity/EntityWorldParts.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
constexpr int kThreads = 8;
constexpr int kPerThread = 400;

// One world: messaging, managers "Ride" and "Guest", and the entity manager.
struct BenchWorld : EntityWorldParts
{
    uint32_t guest = 0;

    BenchWorld()
    {
        messaging.Init();
        set.AddComponentManager(new AcceptingManager("Ride"));
        auto* g = new AcceptingManager("Guest");
        set.AddComponentManager(g);
        Entity::ComponentManagerSetUpContext c;
        c.entityManager = &em;
        c.messaging = &messaging;
        set.SetUp(c);
        em.OnManagersSetUp();
        guest = uint32_t(g->GetId());
    }
    ~BenchWorld()
    {
        em.Reset();
        set.DeleteAll(set.Present());
    }
};

int64_t TokenOf(int thread) { return 100 + thread; }

// The peer: the same requests in std::map queues behind one std::mutex each.
class MapQueue
{
public:
    explicit MapQueue(BenchWorld& w) : m_world(w) {}
    ~MapQueue()
    {
        for (auto& [key, holders] : m_params)
            for (Prefabs::ComponentParams* p : holders)
                p->Release();
        for (auto& [id, request] : m_creations)
            request.Release();
    }

    EntityID QueueCreateEntity(const Prefabs::EntityCreateParams& request)
    {
        Entity::EntityManagerImpl& em = m_world.em;
        em.Lock();
        const EntityID id = em.CreateEntity();
        em.Unlock();
        AddPending(request.token);
        std::lock_guard<std::mutex> hold(m_creationMutex);
        m_creations[id].Assign(request);
        return id;
    }
    void QueueAddComponent(EntityID entity, const char* name, Prefabs::ComponentParams* params, int64_t token)
    {
        const int32_t id = m_world.registries.components.FindIdByName(name);
        {
            std::lock_guard<std::mutex> hold(m_paramMutex);
            params->AddRef();
            m_params[{entity, uint32_t(id)}].push_back(params);
        }
        AddPending(token);
        bool taken = false;
        {
            std::lock_guard<std::mutex> hold(m_additionMutex);
            Addition& a = m_additions[entity];
            a.entries.push_back({uint32_t(id), params->Block(), nullptr});
            if (a.token == Prefabs::kNoRequestToken)
            {
                a.token = token;
                taken = true;
            }
        }
        if (!taken)
            Complete(token);
    }
    void Process()
    {
        std::map<EntityID, Prefabs::EntityCreateParams> creations;
        {
            std::lock_guard<std::mutex> hold(m_creationMutex);
            creations.swap(m_creations);
        }
        for (auto& [id, request] : creations)
        {
            Complete(request.token);
            request.Release();
        }
        std::map<EntityID, Addition> additions;
        {
            std::lock_guard<std::mutex> hold(m_additionMutex);
            additions.swap(m_additions);
        }
        Entity::EntityManagerImpl& em = m_world.em;
        em.Lock();
        std::vector<Entity::ComponentAddRequest> requests;
        for (auto& [id, a] : additions)
        {
            requests.clear();
            for (const Prefabs::ComponentAddEntry& e : a.entries)
                requests.push_back({e.componentId, e.block, e.scriptValue});
            em.AddComponentsToEntity(id, requests.data(), uint32_t(requests.size()), uint64_t(a.token));
            em.RemovePendingRequest(uint64_t(a.token));
        }
        em.Unlock();
    }

private:
    struct Addition
    {
        std::vector<Prefabs::ComponentAddEntry> entries;
        int64_t token = Prefabs::kNoRequestToken;
    };
    void AddPending(int64_t token)
    {
        m_world.em.Lock();
        m_world.em.AddPendingRequests(uint64_t(token), 1);
        m_world.em.Unlock();
    }
    void Complete(int64_t token)
    {
        m_world.em.Lock();
        m_world.em.RemovePendingRequest(uint64_t(token));
        m_world.em.Unlock();
    }
    BenchWorld& m_world;
    std::mutex m_creationMutex, m_additionMutex, m_paramMutex;
    std::map<EntityID, Prefabs::EntityCreateParams> m_creations;
    std::map<EntityID, Addition> m_additions;
    std::map<std::pair<EntityID, uint32_t>, std::vector<Prefabs::ComponentParams*>> m_params;
};

Prefabs::ComponentParams* NewParams()
{
    return new Prefabs::ComponentParams(MemAllocAligned(16, 32));
}

// Queues one thread's share through q and returns the ids.
template <typename Q>
void Produce(Q& q, int thread, std::vector<EntityID>& ids)
{
    Prefabs::EntityCreateParams p;
    p.entityName = "Visitor";
    p.token = TokenOf(thread);
    for (int i = 0; i < kPerThread; ++i)
    {
        const EntityID e = q.QueueCreateEntity(p);
        q.QueueAddComponent(e, "Guest", NewParams(), TokenOf(thread));
        ids.push_back(e);
    }
    p.Release();
}

// What both sides leave behind: every entity waits for its Guest component, every token counts.
uint64_t Digest(BenchWorld& w, const std::vector<std::vector<EntityID>>& ids)
{
    w.em.ProcessPendingRequests();
    uint64_t sum = 0;
    for (const auto& list : ids)
        for (EntityID e : list)
            sum += w.em.HasComponent(e, w.guest) ? 1 : 0;
    for (int t = 0; t < kThreads; ++t)
        sum += w.em.HaveRequestsCompleted(uint64_t(TokenOf(t))) ? 1000000 : 0;
    return sum;
}

struct PrefabSide
{
    PrefabSide() : prefabs(&w.em, &w.messaging, &w.set, nullptr) { prefabs.Start(); }
    ~PrefabSide() { prefabs.Shutdown(); }
    EntityID QueueCreateEntity(const Prefabs::EntityCreateParams& r) { return prefabs.QueueCreateEntity(r); }
    void QueueAddComponent(EntityID e, const char* n, Prefabs::ComponentParams* p, int64_t t)
    {
        prefabs.QueueAddComponent(e, n, p, t);
    }
    BenchWorld w;
    Prefabs::PrefabManager prefabs;
};

struct MapSide
{
    MapSide() : queue(w) {}
    EntityID QueueCreateEntity(const Prefabs::EntityCreateParams& r) { return queue.QueueCreateEntity(r); }
    void QueueAddComponent(EntityID e, const char* n, Prefabs::ComponentParams* p, int64_t t)
    {
        queue.QueueAddComponent(e, n, p, t);
    }
    BenchWorld w;
    MapQueue queue;
};

template <typename SideT, typename ProcessFn>
double RunSide(Bench::ThreadGang& gang, ProcessFn process, uint64_t* digest)
{
    auto side = std::make_unique<SideT>();
    std::vector<std::vector<EntityID>> ids(kThreads);
    for (auto& list : ids)
        list.reserve(kPerThread);
    double seconds = gang.Run([&](int t) { Produce(*side, t, ids[size_t(t)]); });
    seconds += Bench::WallTime([&] { process(*side); });
    if (digest)
        *digest = Digest(side->w, ids);
    return seconds;
}
} // namespace

KESTRO_BENCH_GROUP(PrefabQueue)
{
    Bench::ThreadGang gang(kThreads);
    auto ours = [](PrefabSide& s) { s.prefabs.ProcessQueuedRequests(); };
    auto peer = [](MapSide& s) { s.queue.Process(); };
    uint64_t a = 0, b = 0;
    RunSide<PrefabSide>(gang, ours, &a);
    RunSide<MapSide>(gang, peer, &b);
    Bench::Check(a == b && a == uint64_t(kThreads) * (kPerThread + 1000000), "queues left different entities");
    Bench::Pair("8 threads queue creations and additions, one processing pass vs std::mutex + std::map", 1.2,
                [&] { return RunSide<PrefabSide>(gang, ours, nullptr); },
                [&] { return RunSide<MapSide>(gang, peer, nullptr); });
}
