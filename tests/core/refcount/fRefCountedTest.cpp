/*
 * Checks object lifetimes by comparing reference counts with counters or logs that the test
 * objects update when they are disposed of. Intrusive handles share a count kept in the object,
 * shared handles keep separate strong and weak counts in a control block, and owner-notified
 * objects go back to their owner instead of being destroyed. Thread-bound objects whose last
 * release happens off the owner thread wait in DeferredDeleteList until TakeAll runs. The
 * destruction counters are static, so a test that reads one sets it to zero first. The two tests
 * that start threads join them before checking the final totals.
 */
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/refcount/DeferredDeleteList.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/refcount/fSharedHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Tracked : fRefCounted
{
    static inline int destroyed = 0;
    ~Tracked() override { ++destroyed; }
};

struct Device : fThreadBoundObject
{
    static inline int destroyed = 0;
    ~Device() override { ++destroyed; }
};

struct Payload
{
    static inline int disposed = 0;
    ~Payload() { ++disposed; }
};
} // namespace

TEST(fRefHandle, CountsFollowCopiesAssignmentsAndSwaps)
{
    Tracked::destroyed = 0;
    fRefHandle<Tracked> none;
    fRefHandle<Tracked> noneCopy = none;
    EXPECT_FALSE(noneCopy);
    fRefHandle<Tracked> a(new Tracked);
    fRefHandle<Tracked> b(new Tracked);
    fRefHandle<Tracked>& self = a;
    // Assignment through an alias to the same handle must leave the count at 1: releasing the old
    // object first would destroy it, and a missed release would leave 2.
    a = self;
    EXPECT_EQ(a->RefCount(), 1);
    fRefHandle<Tracked> a2 = a;
    // Both handles hold the same object here, so the swap leaves its count at 2. The next swap
    // moves a2's reference into none, again without changing the count, so a and none are the two
    // holders.
    fRefHandle<Tracked>::Swap(a, a2);
    EXPECT_EQ(a->RefCount(), 2);
    fRefHandle<Tracked>::Swap(a2, none);
    EXPECT_FALSE(a2);
    EXPECT_EQ(none->RefCount(), 2);
    // Overwriting a drops the first object from 2 to 1, leaving none as its only holder, and
    // raises b's object to 2. That is why releasing none then destroys exactly one object.
    a = b;
    EXPECT_EQ(none->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 2);
    none.Release();
    EXPECT_EQ(Tracked::destroyed, 1);
}

TEST(fRefHandle, ErasingTheMiddleOfAnArrayDestroysExactlyTheErasedObjects)
{
    Tracked::destroyed = 0;
    fRefHandle<Tracked> keep(new Tracked);
    {
        fArray<fRefHandle<Tracked>> arr;
        // Even slots get a fresh object and odd slots a copy of keep, so keep counts itself plus
        // slots 1, 3 and 5, which makes 4.
        for (int i = 0; i < 6; ++i)
            arr.PushBack(i % 2 ? keep : fRefHandle<Tracked>(new Tracked));
        EXPECT_EQ(keep->RefCount(), 4);
        arr.Erase(arr.begin() + 2, arr.begin() + 4);  // one fresh object, one copy of keep
        EXPECT_EQ(Tracked::destroyed, 1);
        EXPECT_EQ(keep->RefCount(), 3);
        // The elements behind the gap have moved down by now. A wrong count here would show that
        // the shift duplicated or lost a reference.
        for (auto& h : arr)
            EXPECT_EQ(h->RefCount(), h == keep ? 3 : 1);
    }
    // One fresh object went with the erase and the other two go with the array; keep still holds
    // its own.
    EXPECT_EQ(Tracked::destroyed, 3);
    EXPECT_EQ(keep->RefCount(), 1);
}

TEST(fSharedHandle, WeakAssignmentNeverRevivesADisposedObject)
{
    Payload::disposed = 0;
    fSharedHandle<Payload> strong = fSharedHandle<Payload>::Make(new Payload);
    fControlBlock* block = strong.Block();
    Payload* object = strong.Get();
    fSharedHandle<Payload> weak;
    // Make starts the block at one strong and one weak reference, and this call adds one of each.
    // ReleaseStrong gives back only the strong one, so the weak count stays at 2 and keeps the
    // block readable after the object is disposed of.
    weak.AssignFromWeak(block, object);
    EXPECT_EQ(block->strong.load(), 2u);
    weak.ReleaseStrong();
    EXPECT_EQ(block->weak.load(), 2u);
    strong.ReleaseStrong();
    EXPECT_EQ(Payload::disposed, 1);
    fSharedHandle<Payload> late;
    // The object pointer passed here already dangles, so the result has to depend on the block's
    // strong count, which is 0. The handle gets no object but still takes a weak reference,
    // raising that count from 2 to 3.
    late.AssignFromWeak(block, object);
    EXPECT_EQ(late.Get(), nullptr);
    EXPECT_EQ(block->weak.load(), 3u);
    fSharedHandle<Payload> empty = fSharedHandle<Payload>::Make(nullptr);
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(empty.Block()->strong.load(), 0u);
}

TEST(fSharedHandle, MovesHandOverTheReferencesAndLeaveTheSourceOnTheEmptyBlock)
{
    Payload::disposed = 0;
    fSharedHandle<Payload> a = fSharedHandle<Payload>::Make(new Payload);
    fControlBlock* block = a.Block();
    Payload* object = a.Get();
    // The cast to an rvalue selects the move: both counts stay at 1 because the references change
    // hands instead of being added and dropped.
    fSharedHandle<Payload> b = static_cast<fSharedHandle<Payload>&&>(a);
    EXPECT_EQ(b.Get(), object);
    EXPECT_EQ(block->strong.load(), 1u);
    EXPECT_EQ(block->weak.load(), 1u);
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(a.Block()->strong.load(), 0u);

    // Move assignment drops the target's old object at once.
    fSharedHandle<Payload> c = fSharedHandle<Payload>::Make(new Payload);
    c = static_cast<fSharedHandle<Payload>&&>(b);
    EXPECT_EQ(Payload::disposed, 1);
    EXPECT_EQ(c.Get(), object);
    EXPECT_EQ(block->strong.load(), 1u);
    EXPECT_EQ(block->weak.load(), 1u);
    EXPECT_EQ(b.Get(), nullptr);

    // A copy counts one more of each; a copy of an empty handle holds no object.
    fSharedHandle<Payload> d = c;
    EXPECT_EQ(block->strong.load(), 2u);
    EXPECT_EQ(block->weak.load(), 2u);
    fSharedHandle<Payload> e = b;
    EXPECT_EQ(e.Get(), nullptr);
    d.Release();
    c.Release();
    EXPECT_EQ(Payload::disposed, 2);
}

TEST(fSharedHandle, AnObjectMadeInItsBlockGoesWithTheLastStrongReference)
{
    Payload::disposed = 0;
    fSharedHandle<Payload> owner = fSharedHandle<Payload>::MakeInPlace();
    ASSERT_NE(owner.Get(), nullptr);
    fSharedHandle<Payload> watcher;
    watcher.AssignFromWeak(owner.Block(), owner.Get());
    // From here watcher holds only a weak reference, which keeps the block allocated when owner's
    // release disposes of the object inside it.
    watcher.ReleaseStrong();
    owner.Release();
    EXPECT_EQ(Payload::disposed, 1);
    fSharedHandle<Payload> late;
    late.AssignFromWeak(watcher.Block(), nullptr);
    EXPECT_EQ(late.Get(), nullptr);
    late.Release();
    watcher.Release();  // frees the block without disposing of the object again
    EXPECT_EQ(Payload::disposed, 1);

    // The arguments reach the string's constructor, so 3u and 'x' build three characters.
    fSharedHandle<std::string> text = fSharedHandle<std::string>::MakeInPlace(3u, 'x');
    EXPECT_EQ(*text, "xxx");
}

namespace
{
// A control block that records its two operations instead of freeing anything.
struct ProbeBlock final : fControlBlock
{
    // One letter per operation, so "df" proves that disposal came before freeing and that each
    // happened once. As neither operation frees memory, the block can live on the stack.
    std::string log;
    void Dispose() override { log += 'd'; }
    void DestroyAndFree() override { log += 'f'; }
};
} // namespace

TEST(fSharedHandle, ObjectGoesWithTheLastStrongReleaseAndTheBlockWithTheLastWeakOne)
{
    ProbeBlock block;
    int object = 0;
    fSharedHandle<int> a;
    a.AssignFromWeak(&block, &object);
    // Hand the block's first references to a, as a new block gives them to its first handle.
    block.strong.store(1);
    block.weak.store(1);
    fSharedHandle<int> b = a;
    fSharedHandle<int> watcher;
    // With a and b the counts are 2 strong and 2 weak; watcher makes them 3 and 3, then gives back
    // its strong one. Releasing a leaves 1 and 2, and releasing b leaves 0 and 1, so the object
    // goes while the block stays.
    watcher.AssignFromWeak(&block, &object);
    watcher.ReleaseStrong();
    EXPECT_EQ(block.strong.load(), 2u);
    EXPECT_EQ(block.weak.load(), 3u);

    a.Release();
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_NE(a.Block(), &block);
    EXPECT_EQ(a.Block()->strong.load(), 0u);  // the empty block
    EXPECT_EQ(block.log, "");
    b.Release();
    EXPECT_EQ(block.log, "d");
    EXPECT_EQ(block.weak.load(), 1u);
    fSharedHandle<int> late;
    late.AssignFromWeak(watcher.Block(), &object);
    EXPECT_EQ(late.Get(), nullptr);
    late.Release();
    EXPECT_EQ(block.log, "d");
    watcher.Release();
    EXPECT_EQ(block.log, "df");
    // Releasing an empty handle touches no block but the static one, which never goes.
    fSharedHandle<int> none;
    none.Release();
    none.Release();
    EXPECT_EQ(none.Block()->strong.load(), 0u);
}

TEST(fSharedHandleStress, HoldersRacingTheLastReleaseNeverSeeADisposedObject)
{
    struct Alive
    {
        // The flag lives outside the object, so it can still be read after the destructor has run.
        std::atomic<bool>* gone;
        ~Alive() { gone->store(true); }
    };
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> gone{false}, stop{false}, sawDisposed{false};
        fSharedHandle<Alive> owner = fSharedHandle<Alive>::Make(new Alive{&gone});
        Alive* const object = owner.Get();
        fSharedHandle<Alive> weak;
        weak.AssignFromWeak(owner.Block(), owner.Get());
        // This weak reference keeps the block alive for the whole round, so the holders can go on
        // trying it after owner has let go.
        weak.ReleaseStrong();
        std::vector<std::thread> holders;
        for (int t = 0; t < 3; ++t)
            holders.emplace_back([&] {
                fSharedHandle<Alive> h;
                while (!stop.load())
                {
                    h.AssignFromWeak(weak.Block(), object);
                    // A non-null Get means h owns a strong reference, so the destructor cannot
                    // have run yet. The flag must be read before h is released, since that release
                    // may be the one that destroys the object.
                    if (h.Get() && gone.load())
                        sawDisposed = true;
                    h.Release();
                }
            });
        std::this_thread::yield();
        owner.Release();
        stop = true;
        for (auto& t : holders)
            t.join();
        // Checked only after the joins, because a holder may still have had the last strong
        // reference when owner released its own.
        EXPECT_TRUE(gone.load());
        EXPECT_FALSE(sawDisposed.load());
    }
}

TEST(fOwnerNotifiedObject, OwnerHearsEveryReferenceAndReclaimsTheObjectAtTheLast)
{
    struct Owner final : fRefOwner
    {
        std::vector<std::string> events;
        // Records the call without deleting the object, which lets the test keep part on the stack
        // and inspect its state afterwards.
        void Reclaim(fOwnerNotifiedObject* o) override
        {
            events.push_back("reclaim state " + std::to_string(o->State()));
        }
        void ReferenceAdded(fOwnerNotifiedObject* o) override
        {
            events.push_back("added " + std::to_string(o->RefCount()));
        }
        void ReferenceDropped(fOwnerNotifiedObject* o) override
        {
            events.push_back("dropped " + std::to_string(o->RefCount()));
        }
    };
    Owner owner;
    fOwnerNotifiedObject part(&owner);
    {
        fArray<fRefHandle<fOwnerNotifiedObject>> handles;
        // The expected log has a single "added 1" for this line, so the temporary handle must pass
        // its reference to the array without a further add and drop.
        handles.PushBack(fRefHandle<fOwnerNotifiedObject>(&part));
        handles.PushBack(handles[0]);
        EXPECT_EQ(part.RefCount(), 2);
    }
    // Added after the increment, dropped before the decrement; the last release reclaims the
    // object instead of destroying it.
    const std::vector<std::string> expected = {"added 1", "added 2", "dropped 2", "dropped 1", "reclaim state 2"};
    EXPECT_EQ(owner.events, expected);
    EXPECT_EQ(part.State(), fOwnerNotifiedObject::kReleased);
    // An object without owner just ends in the released state.
    fOwnerNotifiedObject orphan(nullptr);
    orphan.AddRef();
    orphan.Release();
    EXPECT_EQ(orphan.State(), fOwnerNotifiedObject::kReleased);
}

TEST(DeferredDeleteList, LastReleaseOffTheOwnerThreadIsDeferred)
{
    Device::destroyed = 0;
    // Empties the list first, so that the 1 expected below counts only early.
    DeferredDeleteList::TakeAll();
    Device* early = new Device;
    early->AddRef();
    early->Release();  // no owner thread yet: deferred
    EXPECT_EQ(Device::destroyed, 0);
    EXPECT_EQ(DeferredDeleteList::TakeAll(), 1u);
    EXPECT_EQ(Device::destroyed, 1);

    // OwnerThread is shared state. Once it names this thread, the last release here destroys the
    // object at once, without TakeAll.
    DeferredDeleteList::OwnerThread = fGetUniqueThreadNumber();
    Device* here = new Device;
    here->AddRef();
    here->Release();
    EXPECT_EQ(Device::destroyed, 2);

    constexpr int kObjects = 2000;
    std::vector<Device*> objects;
    for (int i = 0; i < kObjects; ++i)
    {
        objects.push_back(new Device);
        objects.back()->AddRef();
    }
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            // Worker w takes objects w, w + 4, w + 8 and so on, so each object is released by
            // exactly one thread, 500 per worker.
            for (int i = w; i < kObjects; i += 4)
                objects[i]->Release();
        });
    uint32_t taken = 0;
    // These calls race with the workers' releases and may find nothing. The call after the joins
    // collects the rest, and a total of 2000 shows that no object was lost or taken twice.
    for (int spin = 0; spin < 100; ++spin)
        taken += DeferredDeleteList::TakeAll();
    for (auto& t : workers)
        t.join();
    taken += DeferredDeleteList::TakeAll();
    EXPECT_EQ(taken, uint32_t(kObjects));
    EXPECT_EQ(Device::destroyed, 2 + kObjects);
    // The value outlives the test, and the first part above needs a release on this thread to be
    // deferred again if the test is repeated.
    DeferredDeleteList::OwnerThread = -1;
}
