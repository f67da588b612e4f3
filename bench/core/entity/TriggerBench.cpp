// Registering triggers with two inputs each, firing every one and delivering them, against a
// std::mutex-guarded vector of fired ids and std::unordered_maps of std::function lists. Both
// sides find a trigger by {entity, name} (hashing the name), keep ids, and call every input once.
// Every trigger has a name of its own, so the name table grows as a world's does.
#include "common/PairedRatio.h"
#include "kestro/src/core/world/TriggerManager.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Two inputs per trigger make 20000 calls for one full delivery, which is the figure checked at
// the end.
constexpr uint32_t kTriggers = 10000;

struct PeerKey
{
    uint64_t entity;
    std::string name;
    bool operator==(const PeerKey& o) const { return entity == o.entity && name == o.name; }
};
struct PeerKeyHash
{
    // Both fields that operator== compares go into the hash. The multiplication spreads small
    // consecutive entity ids over the high bits before they are mixed with the name's hash.
    size_t operator()(const PeerKey& k) const { return std::hash<std::string>()(k.name) ^ (k.entity * 0x9e3779b97f4a7c15ull); }
};

class PeerTriggers
{
public:
    uint32_t Register(uint64_t entity, const char* name)
    {
        // emplace leaves an existing entry alone, so registering a known {entity, name} returns
        // its first id, and m_next moves on only after a real insertion. The first new key gets 2,
        // the second gets 3, and repeating the first gives 2 again.
        auto found = m_ids.emplace(PeerKey{entity, name}, m_next);
        if (found.second)
            ++m_next;
        return found.first->second;
    }
    void Listen(uint32_t id, std::function<void(int64_t)> f) { m_listeners[id].push_back(std::move(f)); }
    void Submit(uint32_t id)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_fired.push_back(id);
    }
    // Takes the whole pending list in one swap and calls the listeners with the lock released, so
    // a callback may call Submit without deadlocking on the non-recursive mutex. Ids submitted
    // that way are picked up by the next round, and the loop ends when a swap yields nothing.
    void Deliver()
    {
        for (;;)
        {
            std::vector<uint32_t> read;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                read.swap(m_fired);
            }
            if (read.empty())
                return;
            for (uint32_t id : read)
            {
                // find is used because operator[] would add an empty list for an id that nobody
                // listens to.
                auto it = m_listeners.find(id);
                if (it == m_listeners.end())
                    continue;
                for (auto& f : it->second)
                    f(0);
            }
        }
    }

private:
    std::unordered_map<PeerKey, uint32_t, PeerKeyHash> m_ids;
    std::unordered_map<uint32_t, std::vector<std::function<void(int64_t)>>> m_listeners;
    std::mutex m_lock;
    std::vector<uint32_t> m_fired;
    uint32_t m_next = 2;
};
} // namespace

KESTRO_BENCH_GROUP(Triggers)
{
    // The names, made before the timing for both sides.
    std::vector<std::string> names;
    for (uint32_t i = 0; i < kTriggers; ++i)
        names.push_back("OnFire" + std::to_string(i));
    // Each run assigns its own count instead of adding to these, so they hold the result of one
    // run however often the pair repeats.
    uint64_t oursCalls = 0, peerCalls = 0;
    const bool ran = Bench::Pair(
        "register 10000 triggers (two inputs each, a name each), fire and deliver vs mutex vector and unordered_map of std::function",
        1.2,
        [&] {
            // The manager and its tables are built and destroyed inside the timed body, so growing
            // them is part of the measurement, as it is for the peer.
            return Bench::Time([&] {
                Messaging::Triggers::Manager m;
                uint64_t calls = 0;
                auto input = Messaging::Triggers::MakeCallable([&calls](int64_t) { ++calls; });
                std::vector<TriggerHandle> outputs(kTriggers);
                for (uint32_t i = 0; i < kTriggers; ++i)
                {
                    const char* name = names[i].c_str();
                    outputs[i] = m.RegisterTriggerOutput(i + 1, name);
                    // One callable is registered twice under the same key, and both registrations
                    // have to count: a trigger must raise calls by two.
                    m.RegisterTriggerInput(i + 1, name, &input);
                    m.RegisterTriggerInput(i + 1, name, &input);
                }
                for (TriggerHandle h : outputs)
                    m.SubmitTrigger(h);
                m.DeliverTriggers();
                oursCalls = calls;
            });
        },
        [&] {
            return Bench::Time([&] {
                PeerTriggers p;
                uint64_t calls = 0;
                std::vector<uint32_t> outputs(kTriggers);
                for (uint32_t i = 0; i < kTriggers; ++i)
                {
                    const char* name = names[i].c_str();
                    outputs[i] = p.Register(i + 1, name);
                    // Registering again returns the id already held in outputs[i]. The repeated
                    // lookup is deliberate work, because the other side also passes entity and
                    // name for each input.
                    p.Listen(p.Register(i + 1, name), [&calls](int64_t) { ++calls; });
                    p.Listen(p.Register(i + 1, name), [&calls](int64_t) { ++calls; });
                }
                for (uint32_t id : outputs)
                    p.Submit(id);
                p.Deliver();
                peerCalls = calls;
            });
        });
    if (ran)
        Bench::Check(oursCalls == 2 * kTriggers && peerCalls == oursCalls, "trigger deliveries differ");
}
