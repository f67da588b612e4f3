// Entity system against std:: peers on the same work, in one run: message post and delivery by 8
// posters against one mutex-guarded std::vector per message type (poster threads started first
// on both sides), and the component data table against std::unordered_map plus std::vector. One
// paired-ratio line per pair (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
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
// Converts the interval from a to b into fractional seconds; the result is negative if b is
// earlier than a.
double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// ---- messages ----
constexpr uint32_t kPosters = 8;
// With 8 posters this makes 400,000 messages per run, and 1,200,000 deliveries over the three
// receivers.
constexpr uint32_t kPerPoster = 50000;
constexpr uint32_t kReceivers = 3;

// A message with a 32-bit payload after the base part. The receivers cast back to this type, so
// every message posted to this queue has to be a BenchMessage.
class BenchMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("tesu");
    BenchMessage(const MessageTypeInfo& t, uint32_t v) : Message(t), value(v) {}
    uint32_t value;
};

// Works on its own copy of the type records, so the changed size stays local. The size is set
// before the records are registered, and the types are numbered last.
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

// Totals for one receiver, which keep growing over repeated runs. They need 64 bits: one run adds
// 8 * 1,249,975,000 = 9,999,800,000 to sum, more than 32 bits can hold.
struct Sink
{
    uint64_t sum = 0;
    uint64_t count = 0;
};

// Builds a new manager with its receivers, then times from just before scheduling the posters
// until the last delivery. Setup and removal of the receivers are outside the measured span.
double RunOurs(PrivateTypes& types, Sink* sinks)
{
    Messaging::Manager manager(nullptr, types.registry);
    manager.Init();
    const uint32_t index = manager.FindType(BenchMessage::kCode)->typeIndex;
    Messaging::Queue& queue = manager.GetQueue(index);
    Messaging::MessageReceiver* receivers[kReceivers];
    for (uint32_t r = 0; r < kReceivers; ++r)
    {
        // The lambda captures this pointer by value, so each receiver adds to its own Sink and
        // does not depend on the loop variable.
        Sink* sink = &sinks[r];
        receivers[r] = Messaging::MakeReceiver([sink](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
                sink->sum += static_cast<BenchMessage*>(m)->value;
            sink->count += batch.Count();
        });
        queue.AddReceiver(&receivers[r], Messaging::ReceiverKind::Any);
    }
    // The task function captures nothing and takes only a void pointer, so the manager reaches it
    // through this struct. It lives on the stack, which works because the wait below ends only
    // when all tasks have finished.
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
    // Delivery runs alongside posting. The extra call after the loop picks up messages posted
    // between the last delivery and the moment the counter reached zero.
    while (posting.Get() != 0)
        queue.DeliverToReceivers();
    queue.DeliverToReceivers();
    auto b = Clock::now();
    for (uint32_t r = 0; r < kReceivers; ++r)
    {
        // Takes the same address that was registered, and must come before the release and before
        // the manager goes out of scope.
        queue.RemoveReceiver(&receivers[r]);
        receivers[r]->Release();
    }
    return Seconds(a, b);
}

// The peer's form: one mutex-guarded vector for the message type; the delivering thread swaps
// it out and hands every message to each receiver, then frees it.
struct PeerMessage
{
    uint32_t value;
};

struct PeerQueue
{
    std::mutex lock;
    std::vector<PeerMessage*> messages;
};

// Posters push under the lock while drain is handed to Run as its poll callback.
double RunPeer(Bench::ThreadGang& posters, Sink* sinks)
{
    PeerQueue queue;
    std::vector<PeerMessage*> batch;
    auto drain = [&] {
        // Clearing first is essential: the swap gives this vector to the queue, and old entries
        // would put already deleted messages back. It also recycles the capacity of both vectors.
        batch.clear();
        {
            // The lock covers only the swap, so posters are not held up while messages are handed
            // out and freed.
            std::lock_guard<std::mutex> guard(queue.lock);
            batch.swap(queue.messages);
        }
        for (uint32_t r = 0; r < kReceivers; ++r)
        {
            for (PeerMessage* m : batch)
                sinks[r].sum += m->value;
            sinks[r].count += batch.size();
        }
        // Messages are freed only after all receivers have read them.
        for (PeerMessage* m : batch)
            delete m;
    };
    const std::function<void()> poll = drain;
    double t = posters.Run(
        [&](int) {
            for (uint32_t i = 0; i < kPerPoster; ++i)
            {
                auto* m = new PeerMessage{i};
                std::lock_guard<std::mutex> guard(queue.lock);
                queue.messages.push_back(m);
            }
        },
        poll);
    // Delivers what was posted after the last poll, and its time is added to stay comparable with
    // the final delivery in RunOurs.
    t += Bench::WallTime(drain);
    return t;
}

KESTRO_BENCH_GROUP(Messages)
{
    PrivateTypes types;
    TaskScheduler::Init(kPosters);
    {
        Bench::ThreadGang posters(kPosters);
        Sink ours[kReceivers], peer[kReceivers];
        Bench::Pair(
            "message post and delivery (8 posters, 3 receivers) vs mutex-guarded vector per type", 2.0,
            [&] { return RunOurs(types, ours); }, [&] { return RunPeer(posters, peer); });
        // Both sides must agree for each receiver, and the count must be a multiple of 400,000, so
        // a run that lost messages on both sides alike would still be caught unless the losses
        // added up to a whole multiple.
        for (uint32_t r = 0; r < kReceivers; ++r)
            Bench::Check(ours[r].count == peer[r].count && ours[r].sum == peer[r].sum &&
                             ours[r].count % (uint64_t(kPosters) * kPerPoster) == 0,
                         "message deliveries differ");
    }
    TaskScheduler::Shutdown();
}

// ---- component data table ----
constexpr size_t kRows = 200000;

// Describes two streams of 8-byte elements; stream 1 holds the value that the bench writes and
// sums.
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

enum Phase
{
    kAdd,
    kFind,
    kFindShuffled,
    kRemove
};

// One phase timed; the phases before it run untimed to build the state it starts from.
double RunTable(const std::vector<EntityID>& ids, const std::vector<uint32_t>& order, Phase phase, uint64_t& sum)
{
    // Declared before the table that is built from it, so it is also destroyed after it.
    IdAndValue layout;
    ComponentDataTable table(layout);
    auto add = [&] {
        for (EntityID e : ids)
        {
            uint32_t row = table.AddRow(e);
            table.ColumnAs<uint64_t>(1)[row] = e;
        }
    };
    if (phase == kAdd)
        return Bench::Time(add);
    add();
    // Fetched after the fill, so no row is added while this pointer is in use.
    const uint64_t* values = table.ColumnAs<uint64_t>(1);
    if (phase == kFind)
        return Bench::Time([&] {
            for (EntityID e : ids)
                sum += values[table.FindRow(e)];
        });
    if (phase == kFindShuffled)
        return Bench::Time([&] {
            for (uint32_t k : order)
                sum += values[table.FindRow(ids[k])];
        });
    // The row is looked up again for each id just before removal, so no row number is kept across
    // removals.
    return Bench::Time([&] {
        for (uint32_t k : order)
            table.RemoveRow(uint32_t(table.FindRow(ids[k])));
    });
}

// The peer keeps ids and values in two parallel vectors, with a map from id to row.
double RunStdTable(const std::vector<EntityID>& ids, const std::vector<uint32_t>& order, Phase phase, uint64_t& sum)
{
    std::unordered_map<EntityID, uint32_t> index;
    std::vector<EntityID> rowIds;
    std::vector<uint64_t> rowValues;
    auto add = [&] {
        for (EntityID e : ids)
        {
            // The row number is the size before the push, so the index entry has to be made first.
            index.emplace(e, uint32_t(rowIds.size()));
            rowIds.push_back(e);
            rowValues.push_back(e);
        }
    };
    if (phase == kAdd)
        return Bench::Time(add);
    add();
    if (phase == kFind)
        return Bench::Time([&] {
            for (EntityID e : ids)
                sum += rowValues[index.find(e)->second];
        });
    if (phase == kFindShuffled)
        return Bench::Time([&] {
            for (uint32_t k : order)
                sum += rowValues[index.find(ids[k])->second];
        });
    return Bench::Time([&] {
        for (uint32_t k : order)
        {
            auto it = index.find(ids[k]);
            uint32_t row = it->second;
            uint32_t last = uint32_t(rowIds.size() - 1);
            // The last row fills the gap to keep the rows dense. With rows A, B, C, removing A
            // moves C from row 2 to row 0 and sets its index to 0. When the removed row is the
            // last one, popping is enough.
            if (row != last)
            {
                rowIds[row] = rowIds[last];
                rowValues[row] = rowValues[last];
                // The key already exists, so this inserts nothing, cannot rehash, and leaves the
                // iterator valid for the erase below.
                index[rowIds[row]] = row;
            }
            rowIds.pop_back();
            rowValues.pop_back();
            index.erase(it);
        }
    });
}

KESTRO_BENCH_GROUP(ComponentTable)
{
    std::mt19937_64 rng(7);
    std::vector<EntityID> ids(kRows);
    for (size_t i = 0; i < kRows; ++i)
        ids[i] = 1000 + i * 3;  // ids come from one counter: increasing, with gaps between worlds
    std::vector<uint32_t> order(kRows);
    for (size_t i = 0; i < kRows; ++i)
        order[i] = uint32_t(i);
    // The result is a permutation of all rows, so the remove phase looks up each id exactly once
    // while it is still present.
    std::shuffle(order.begin(), order.end(), rng);
    const struct
    {
        Phase phase;
        const char* name;
        double target;
    } phases[] = {{kAdd, "add", 0},
                  {kFind, "find in id order", 0},
                  {kFindShuffled, "shuffled find", 1.0},
                  {kRemove, "remove in shuffled order", 0}};
    for (const auto& p : phases)
    {
        uint64_t sumOurs = 0, sumPeer = 0;
        Bench::Pair(std::string("ComponentDataTable ") + p.name + " (200,000 rows) vs std::unordered_map + std::vector",
                    p.target, [&] { return RunTable(ids, order, p.phase, sumOurs); },
                    [&] { return RunStdTable(ids, order, p.phase, sumPeer); });
        // Only the find phases add to the sums; for add and remove both stay 0. Each find pass
        // adds 60,199,700,000, the sum of all ids, so both sides must also have run equally often.
        Bench::Check(sumOurs == sumPeer, "component table lookups differ");
    }
}
} // namespace
