// Entity system against std:: peers on the same work, in one run: message post and delivery
// against a mutex-guarded std::vector queue per receiver, and the component data table against
// std::unordered_map plus std::vector. Ratios are peer time / our time (above 1 = faster).
#include "kestro/src/core/entity/ComponentDataTable.h"
#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// ---- messages ----
constexpr uint32_t kPosters = 8;
constexpr uint32_t kPerPoster = 50000;
constexpr uint32_t kReceivers = 3;

class BenchMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("tesu");
    BenchMessage(const MessageTypeInfo& t, uint32_t v) : Message(t), value(v) {}
    uint32_t value;
};

struct PrivateTypes
{
    MessageTypeInfo records[kMessageTypeCount];
    MessageTypeRegistry registry;
    PrivateTypes()
    {
        fCopyMessageTypeTable(records);
        // The bench message carries a payload beyond the header-only size of its type.
        records[kMsg_TestMessage2].byteSize = sizeof(BenchMessage);
        fRegisterMessageTypeTable(registry, records, false);
        registry.NumberTypes();
    }
};

struct Sink
{
    uint64_t sum = 0;
    uint64_t count = 0;
};

double RunOurs(PrivateTypes& types, Sink* sinks)
{
    Messaging::Manager manager(nullptr, types.registry);
    manager.Init();
    const uint32_t index = manager.FindType(BenchMessage::kCode)->typeIndex;
    Messaging::Queue& queue = manager.GetQueue(index);
    Messaging::MessageReceiver* receivers[kReceivers];
    for (uint32_t r = 0; r < kReceivers; ++r)
    {
        Sink* sink = &sinks[r];
        receivers[r] = Messaging::MakeReceiver([sink](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
                sink->sum += static_cast<BenchMessage*>(m)->value;
            sink->count += batch.Count();
        });
        queue.AddReceiver(&receivers[r], Messaging::ReceiverKind::Any);
    }
    struct Poster
    {
        Messaging::Manager* manager;
    } poster{&manager};
    TaskRecord records[kPosters];
    for (TaskRecord& r : records)
    {
        r.name = "Bench::Post";
        r.userData = &poster;
        r.function = [](void* p) {
            Messaging::Manager* m = static_cast<Poster*>(p)->manager;
            for (uint32_t i = 0; i < kPerPoster; ++i)
                m->Post(m->Create<BenchMessage>(i));
        };
    }
    auto a = Clock::now();
    TaskCounter posting;
    TaskScheduler::ScheduleBatch(records, kPosters, &posting);
    while (posting.Get() != 0)
        queue.DeliverToReceivers();
    queue.DeliverToReceivers();
    auto b = Clock::now();
    for (uint32_t r = 0; r < kReceivers; ++r)
    {
        queue.RemoveReceiver(&receivers[r]);
        receivers[r]->Release();
    }
    return Seconds(a, b);
}

// Shared by the receivers' queues; the last receiver to see it frees it.
struct PeerMessage
{
    uint32_t value;
    std::atomic<uint32_t> pending{kReceivers};
};

struct PeerQueue
{
    std::mutex lock;
    std::vector<PeerMessage*> messages;
};

double RunPeer(Sink* sinks)
{
    PeerQueue queues[kReceivers];
    std::atomic<uint32_t> postersLeft{kPosters};
    auto a = Clock::now();
    std::vector<std::thread> posters;
    for (uint32_t p = 0; p < kPosters; ++p)
        posters.emplace_back([&] {
            for (uint32_t i = 0; i < kPerPoster; ++i)
            {
                auto* m = new PeerMessage;
                m->value = i;
                for (PeerQueue& q : queues)
                {
                    std::lock_guard<std::mutex> guard(q.lock);
                    q.messages.push_back(m);
                }
            }
            postersLeft.fetch_sub(1, std::memory_order_release);
        });
    std::vector<PeerMessage*> batch;
    auto drain = [&] {
        for (uint32_t r = 0; r < kReceivers; ++r)
        {
            batch.clear();
            {
                std::lock_guard<std::mutex> guard(queues[r].lock);
                batch.swap(queues[r].messages);
            }
            for (PeerMessage* m : batch)
                sinks[r].sum += m->value;
            sinks[r].count += batch.size();
            for (PeerMessage* m : batch)
                if (m->pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
                    delete m;
        }
    };
    while (postersLeft.load(std::memory_order_acquire) != 0)
        drain();
    for (auto& t : posters)
        t.join();
    drain();
    auto b = Clock::now();
    return Seconds(a, b);
}

void BM_MessagePostDeliver_vs_MutexVectorPerReceiver(benchmark::State& state)
{
    PrivateTypes types;
    TaskScheduler::Init(kPosters);
    double ours = 0;
    double peer = 0;
    uint64_t check = 0;
    int round = 0;
    for (auto _ : state)
    {
        Sink s1[kReceivers], s2[kReceivers];
        // Alternate which runs first, so neither always pays for fresh pages.
        if (round++ & 1)
        {
            peer += RunPeer(s2);
            ours += RunOurs(types, s1);
        }
        else
        {
            ours += RunOurs(types, s1);
            peer += RunPeer(s2);
        }
        for (uint32_t r = 0; r < kReceivers; ++r)
            check += (s1[r].count != uint64_t(kPosters) * kPerPoster) + (s2[r].count != s1[r].count) +
                     (s2[r].sum != s1[r].sum);
    }
    TaskScheduler::Shutdown();
    if (check)
        state.SkipWithError("deliveries differ");
    const double messages = double(kPosters) * kPerPoster * state.iterations();
    state.counters["kestro_msgs_per_s"] = messages / ours;
    state.counters["peer_msgs_per_s"] = messages / peer;
    state.counters["ratio"] = peer / ours;
}
BENCHMARK(BM_MessagePostDeliver_vs_MutexVectorPerReceiver)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- component data table ----
constexpr size_t kRows = 200000;

class IdAndValue final : public ComponentDataLayout
{
public:
    uint16_t StreamCount() const override { return 2; }
    void StreamElement(uint16_t, uint16_t* size, uint16_t* alignment) const override
    {
        *size = 8;
        *alignment = 8;
    }
};

struct TableTimes
{
    double add = 0, find = 0, findShuffled = 0, remove = 0;
};

void RunTable(const std::vector<EntityID>& ids, const std::vector<uint32_t>& removeOrder, TableTimes& t,
              uint64_t& sum)
{
    IdAndValue layout;
    ComponentDataTable table(layout);
    auto a = Clock::now();
    for (EntityID e : ids)
    {
        uint32_t row = table.AddRow(e);
        table.ColumnAs<uint64_t>(1)[row] = e;
    }
    auto b = Clock::now();
    const uint64_t* values = table.ColumnAs<uint64_t>(1);
    for (EntityID e : ids)
        sum += values[table.FindRow(e)];
    auto c0 = Clock::now();
    for (uint32_t k : removeOrder)
        sum += values[table.FindRow(ids[k])];
    auto c = Clock::now();
    for (uint32_t k : removeOrder)
        table.RemoveRow(uint32_t(table.FindRow(ids[k])));
    auto d = Clock::now();
    t.add += Seconds(a, b);
    t.find += Seconds(b, c0);
    t.findShuffled += Seconds(c0, c);
    t.remove += Seconds(c, d);
}

void RunStdTable(const std::vector<EntityID>& ids, const std::vector<uint32_t>& removeOrder, TableTimes& t,
                 uint64_t& sum)
{
    std::unordered_map<EntityID, uint32_t> index;
    std::vector<EntityID> rowIds;
    std::vector<uint64_t> rowValues;
    auto a = Clock::now();
    for (EntityID e : ids)
    {
        index.emplace(e, uint32_t(rowIds.size()));
        rowIds.push_back(e);
        rowValues.push_back(e);
    }
    auto b = Clock::now();
    for (EntityID e : ids)
        sum += rowValues[index.find(e)->second];
    auto c0 = Clock::now();
    for (uint32_t k : removeOrder)
        sum += rowValues[index.find(ids[k])->second];
    auto c = Clock::now();
    for (uint32_t k : removeOrder)
    {
        auto it = index.find(ids[k]);
        uint32_t row = it->second;
        uint32_t last = uint32_t(rowIds.size() - 1);
        if (row != last)
        {
            rowIds[row] = rowIds[last];
            rowValues[row] = rowValues[last];
            index[rowIds[row]] = row;
        }
        rowIds.pop_back();
        rowValues.pop_back();
        index.erase(it);
    }
    auto d = Clock::now();
    t.add += Seconds(a, b);
    t.find += Seconds(b, c0);
    t.findShuffled += Seconds(c0, c);
    t.remove += Seconds(c, d);
}

void BM_ComponentDataTable_vs_unordered_map_vector(benchmark::State& state)
{
    std::mt19937_64 rng(7);
    std::vector<EntityID> ids(kRows);
    for (size_t i = 0; i < kRows; ++i)
        ids[i] = 1000 + i * 3;  // ids come from one counter: increasing, with gaps between worlds
    std::vector<uint32_t> removeOrder(kRows);
    for (size_t i = 0; i < kRows; ++i)
        removeOrder[i] = uint32_t(i);
    std::shuffle(removeOrder.begin(), removeOrder.end(), rng);
    TableTimes ours, peer;
    uint64_t sumOurs = 0, sumPeer = 0;
    int round = 0;
    for (auto _ : state)
    {
        if (round++ & 1)
        {
            RunStdTable(ids, removeOrder, peer, sumPeer);
            RunTable(ids, removeOrder, ours, sumOurs);
        }
        else
        {
            RunTable(ids, removeOrder, ours, sumOurs);
            RunStdTable(ids, removeOrder, peer, sumPeer);
        }
    }
    if (sumOurs != sumPeer)
        state.SkipWithError("lookups differ");
    state.counters["add_ratio"] = peer.add / ours.add;
    state.counters["find_ratio"] = peer.find / ours.find;
    state.counters["find_shuffled_ratio"] = peer.findShuffled / ours.findShuffled;
    state.counters["remove_ratio"] = peer.remove / ours.remove;
    state.counters["ratio"] = (peer.add + peer.find + peer.findShuffled + peer.remove) /
                              (ours.add + ours.find + ours.findShuffled + ours.remove);
}
BENCHMARK(BM_ComponentDataTable_vs_unordered_map_vector)->Iterations(6)->Unit(benchmark::kMillisecond);
} // namespace
