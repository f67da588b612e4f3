// Registered render objects: pending objects become live at the owner's processing, dead ones are
// destroyed there once, and an owner lives while any of its objects is referenced, also with
// eight client threads creating and releasing while the render thread processes and collects.
#include "render/models/ExtrusionRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Kept outside the objects, so they can be read after the objects are gone.
struct RegistryTestLedger
{
    // The vectors get their full size here because atomics can be neither copied nor moved, so
    // they could not grow later. Every count starts at zero, and object and owner ids are used
    // directly as indexes, so they must stay below these two sizes.
    explicit RegistryTestLedger(uint32_t objects, uint32_t owners) : destroyed(objects), ownerGone(owners) {}
    std::vector<std::atomic<int32_t>> destroyed;
    std::vector<std::atomic<int32_t>> ownerGone;
    std::atomic<int32_t> destroyedAfterOwner{0};
    std::atomic<int32_t> ownerGoneWhileReferenced{0};
};

// Holds two registries that are processed together under one lock. Deletion is left to the owner
// list, and the ledger must outlive the owner because the destructor still writes to it.
class RegistryTestOwner final : public ExtrusionOwner
{
public:
    RegistryTestOwner(RegistryTestLedger& ledger, uint32_t id) : ledger(ledger), id(id) {}
    // The last processing runs before the owner is counted as gone, so objects destroyed by it
    // still read zero in ownerGone. Swapping the two steps would make them count as destroyed
    // after their owner.
    ~RegistryTestOwner() override
    {
        ProcessPending(true);
        ledger.ownerGone[id].fetch_add(1);
    }
    void ProcessPending(bool wait) override
    {
        fScopedLock hold(lock);
        // Both registries go into one call because a piece can hold a block from the other
        // registry. The count passed below must match this array.
        ExtrusionRegistry* all[] = {&blocks, &pieces};
        ExtrusionRegistry::ProcessAll(all, 2, wait);
    }

    RegistryTestLedger& ledger;
    const uint32_t id;
    fCriticalSection lock;
    // Declared after the lock, so the registries are destroyed before it.
    ExtrusionRegistry blocks{this};
    ExtrusionRegistry pieces{this};
};

class RegistryTestObject final : public ExtrusionObject
{
public:
    RegistryTestObject(ExtrusionRegistry& registry, RegistryTestOwner& owner, uint32_t id,
                       const ExtrusionRef<RegistryTestObject>& held)
        : held(held), ledger(owner.ledger), ownerId(owner.id), id(id)
    {
        SetRegistry(&registry);
        MarkLive();
    }
    // The body runs before the held member is released, so this object is counted before the one
    // it holds can lose its reference. It reads its own copy of the owner's id and so never
    // touches the owner.
    ~RegistryTestObject() override
    {
        if (ledger.ownerGone[ownerId].load() != 0)
            ledger.destroyedAfterOwner.fetch_add(1);
        ledger.destroyed[id].fetch_add(1);
    }

    ExtrusionRef<RegistryTestObject> held;
    RegistryTestLedger& ledger;
    const uint32_t ownerId;
    const uint32_t id;
};

// The caller gets a counted reference and must not delete the object, since destruction belongs to
// the registry's processing. Discarding the result releases the object at once.
ExtrusionRef<RegistryTestObject> CreateRegistryTestObject(RegistryTestOwner& owner, ExtrusionRegistry& registry,
                                                           uint32_t id,
                                                           const ExtrusionRef<RegistryTestObject>& held = {})
{
    auto* object = new RegistryTestObject(registry, owner, id, held);
    registry.Add(object);
    return ExtrusionRef<RegistryTestObject>(object);
}
} // namespace

TEST(ExtrusionRegistry, PendingObjectsBecomeLiveAndDeadOnesAreDestroyedAtTheNextProcessing)
{
    RegistryTestLedger ledger(4, 1);
    ExtrusionOwnerList list;
    auto* owner = new RegistryTestOwner(ledger, 0);
    list.RegisterGlobal(owner);
    ExtrusionRef<RegistryTestOwner> client(owner);

    // Created and released before any processing: moved to Live and destroyed by the next one.
    CreateRegistryTestObject(*owner, owner->blocks, 0).Reset();
    EXPECT_EQ(owner->blocks.PendingAdds().Count(), 1u);
    EXPECT_EQ(ledger.destroyed[0].load(), 0) << "release only marks the object dead";
    owner->ProcessPending(false);
    EXPECT_EQ(ledger.destroyed[0].load(), 1);
    EXPECT_TRUE(owner->blocks.Live().IsEmpty());
    EXPECT_TRUE(owner->blocks.PendingAdds().IsEmpty());

    ExtrusionRef<RegistryTestObject> kept = CreateRegistryTestObject(*owner, owner->blocks, 1);
    owner->ProcessPending(false);
    ASSERT_EQ(owner->blocks.Live().Count(), 1u);
    EXPECT_EQ(kept->State(), ExtrusionObject::kLive);
    EXPECT_EQ(owner->RefCount(), 2) << "the client's reference and the object's";
    // A reference to an object also counts on its owner: the copy takes the object from 1 to 2 and
    // the owner from 2 to 3.
    ExtrusionRef<RegistryTestObject> copy = kept;
    EXPECT_EQ(kept->RefCount(), 2);
    EXPECT_EQ(owner->RefCount(), 3);
    copy.Reset();
    kept.Reset();
    // Two references were dropped but they named one object, so one is dead.
    EXPECT_EQ(owner->blocks.DeadCount(), 1);
    list.CollectDead();
    EXPECT_EQ(ledger.destroyed[1].load(), 1) << "collection processes a live owner once";
    EXPECT_EQ(owner->RefCount(), 1);
    client.Reset();
    EXPECT_TRUE(owner->IsDead());
    // This call destroys the owner and leaves the raw pointer dangling, so the checks after it
    // read only the ledger and the list.
    list.CollectDead();
    EXPECT_EQ(ledger.ownerGone[0].load(), 1);
    EXPECT_TRUE(list.Owners().IsEmpty());
}

TEST(ExtrusionRegistry, AnOwnerKeptOnlyByItsObjectsDiesAfterTheLastOneIsDestroyed)
{
    RegistryTestLedger ledger(4, 1);
    ExtrusionOwnerList list;
    auto* owner = new RegistryTestOwner(ledger, 0);
    list.RegisterGlobal(owner);
    ExtrusionRef<RegistryTestOwner> client(owner);
    // A chain piece 3 -> block 2 -> block 1 -> block 0: each destruction marks the next dead.
    ExtrusionRef<RegistryTestObject> piece;
    {
        ExtrusionRef<RegistryTestObject> b0 = CreateRegistryTestObject(*owner, owner->blocks, 0);
        ExtrusionRef<RegistryTestObject> b1 = CreateRegistryTestObject(*owner, owner->blocks, 1, b0);
        ExtrusionRef<RegistryTestObject> b2 = CreateRegistryTestObject(*owner, owner->blocks, 2, b1);
        piece = CreateRegistryTestObject(*owner, owner->pieces, 3, b2);
    }
    list.CollectDead();
    client.Reset();
    EXPECT_FALSE(owner->IsDead()) << "its objects still hold references";
    // The piece is dead but not yet destroyed, so its held reference to block 2 remains, as do
    // those from 2 to 1 and from 1 to 0. These keep the owner referenced.
    piece.Reset();
    EXPECT_FALSE(owner->IsDead()) << "the dead piece still holds its block";
    list.CollectDead();
    EXPECT_EQ(ledger.destroyed[3].load(), 1);
    EXPECT_EQ(ledger.ownerGone[0].load(), 0);
    // The remaining chain dies step by step; the owner goes when it is collected dead, and its
    // destruction empties its registries first.
    for (int frame = 0; frame < 8 && !list.Owners().IsEmpty(); ++frame)
        list.CollectDead();
    // The loop above is bounded, so a chain that never finished dying would fail here instead of
    // hanging.
    EXPECT_TRUE(list.Owners().IsEmpty());
    for (uint32_t id = 0; id < 4; ++id)
        EXPECT_EQ(ledger.destroyed[id].load(), 1) << id;
    EXPECT_EQ(ledger.ownerGone[0].load(), 1);
    EXPECT_EQ(ledger.destroyedAfterOwner.load(), 0);
}

TEST(ExtrusionRegistry, ClientThreadsCreateAndReleaseWhileTheRenderThreadProcessesAndCollects)
{
    constexpr uint32_t kThreads = 8, kOwners = 3, kSteps = 20000;
    // A step creates at most one object, so the ranges cannot overlap: thread 3 starts at id
    // 120000 and thread 4 at 160000.
    constexpr uint32_t kIdsPerThread = kSteps * 2;
    RegistryTestLedger ledger(kThreads * kIdsPerThread, kOwners);
    ExtrusionOwnerList list;
    std::vector<ExtrusionRef<RegistryTestOwner>> clients;
    for (uint32_t o = 0; o < kOwners; ++o)
    {
        auto* owner = new RegistryTestOwner(ledger, o);
        list.RegisterGlobal(owner);
        clients.emplace_back(owner);
    }
    // Set to the full count before any thread starts, so the render loop cannot see zero too
    // early.
    std::atomic<uint32_t> running{kThreads};
    std::atomic<uint32_t> created{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
    {
        // Owner 0 serves threads 0, 3 and 6, owner 1 serves 1, 4 and 7, and owner 2 serves 2 and
        // 5. The copy is taken before the clients vector is cleared, so each owner stays
        // referenced.
        ExtrusionRef<RegistryTestOwner> client = clients[t % kOwners];
        threads.emplace_back([&ledger, &running, &created, client, t]() mutable {
            std::mt19937 random(t * 7919u + 1);
            RegistryTestOwner& owner = *client;
            // Copied because the check at the end of each step must not read an owner that may
            // already be gone.
            const uint32_t ownerId = owner.id;
            std::vector<ExtrusionRef<RegistryTestObject>> held(16);
            uint32_t next = t * kIdsPerThread;
            for (uint32_t step = 0; step < kSteps; ++step)
            {
                // Halfway the client lets go of the owner: from then on only its objects keep it,
                // and the last object released is the owner's last reference.
                if (step == kSteps / 2)
                    client.Reset();
                ExtrusionRef<RegistryTestObject>& slot = held[random() % held.size()];
                const ExtrusionRef<RegistryTestObject>& other = held[random() % held.size()];
                // With a client all four cases can occur. Without one the value is 2 or 3, so
                // nothing is created and the plain owner reference is no longer used.
                switch (client ? random() % 4 : 2 + random() % 2)
                {
                case 0:
                    slot = CreateRegistryTestObject(owner, owner.blocks, next++);
                    break;
                case 1:
                    // Both indexes may pick the same slot. The new object copies the old reference
                    // before the slot is overwritten, so chains can grow.
                    slot = CreateRegistryTestObject(owner, owner.pieces, next++, other);
                    break;
                case 2:
                    slot = other;
                    break;
                default:
                    slot.Reset();
                    break;
                }
                // Taken before the ownerGone load. Only this thread changes these references, so a
                // true result still holds when the count is read.
                const bool referenced = client || std::any_of(held.begin(), held.end(), [](const auto& h) { return bool(h); });
                if (referenced && ledger.ownerGone[ownerId].load() != 0)
                    ledger.ownerGoneWhileReferenced.fetch_add(1);
            }
            created.fetch_add(next - t * kIdsPerThread);
            // References are dropped before the thread reports itself finished, so once running
            // reads zero no client thread still holds an object.
            held.clear();
            running.fetch_sub(1);
        });
    }
    // Drops the test's own references, so owners can die while the render thread is collecting.
    clients.clear();
    std::thread render([&]() {
        while (running.load() != 0)
            list.CollectDead();
        for (int frame = 0; frame < 64 && !list.Owners().IsEmpty(); ++frame)
            list.CollectDead();
    });
    for (std::thread& thread : threads)
        thread.join();
    render.join();

    EXPECT_TRUE(list.Owners().IsEmpty());
    EXPECT_EQ(ledger.ownerGoneWhileReferenced.load(), 0);
    EXPECT_EQ(ledger.destroyedAfterOwner.load(), 0);
    uint32_t destroyed = 0;
    for (uint32_t id = 0; id < ledger.destroyed.size(); ++id)
    {
        const int32_t times = ledger.destroyed[id].load();
        ASSERT_LE(times, 1) << "object " << id << " destroyed twice";
        destroyed += uint32_t(times);
    }
    // No id exceeds one and unused ids stay at zero, so equal totals mean each created object was
    // destroyed exactly once.
    EXPECT_EQ(destroyed, created.load());
    for (uint32_t o = 0; o < kOwners; ++o)
        EXPECT_EQ(ledger.ownerGone[o].load(), 1) << o;
}
