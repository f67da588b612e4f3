// The GPU skinning node on the recording back end: frame stamps, the packed queue, batches of 32,
// the entry buffer's size and identity fill, and 10,000 objects written by the task system's
// batches against the same entries written on one thread.
#include "render/views/system/fRenderSkinningProcessorNode.h"

#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sched.h>
#include <vector>

namespace
{
// Skinned objects are their index; object i has 1 + i % 64 bones, bone b's matrix is filled
// with i * 1000 + b + k / 16 for element k.
class FakeSkinnedObjects final : public SkinnedObjectSource
{
public:
    // The source keeps a plain pointer to the node it watches, so the node has to outlive every
    // write made through it.
    explicit FakeSkinnedObjects(const fRenderSkinningProcessorNode* node) : node(node) {}
    // Objects are index + 1 cast to a pointer and are never dereferenced here; the 1 keeps object
    // 0 from being a null pointer.
    static uintptr_t Index(const void* object) { return reinterpret_cast<uintptr_t>(object) - 1; }
    static void* Object(uintptr_t i) { return reinterpret_cast<void*>(i + 1); }
    // Counts run from 1 to 64 and start over: object 63 has 64 entries and object 64 has 1. Each
    // run of 64 objects therefore adds up to 2080 entries.
    uint16_t EntryCount(const void* object) const override { return uint16_t(1 + Index(object) % 64); }
    void WriteBoneMatrices(const void* object, float* entries) const override
    {
        // A write with the buffer unmapped is only counted, not failed here, because the call may
        // come from a worker thread. The tests read the tally afterwards, and relaxed order is
        // enough for a plain count.
        if (!node->Mapped())
            writesUnmapped.fetch_add(1, std::memory_order_relaxed);
        Fill(object, entries);
    }
    // Kept apart from WriteBoneMatrices so that a test can fill its own model array without a
    // mapped buffer and without touching the tally.
    void Fill(const void* object, float* entries) const
    {
        const uintptr_t i = Index(object);
        for (uint16_t b = 0; b < EntryCount(object); ++b)
            for (int k = 0; k < 12; ++k)
                entries[b * 12 + k] = float(i * 1000 + b) + float(k) / 16.0f;
    }

    const fRenderSkinningProcessorNode* node;
    // Mutable because the const write callback counts into it, atomic because several workers may
    // do so at once.
    mutable std::atomic<uint32_t> writesUnmapped{0};
};

class SkinningProcessorNode : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        // Node and source need each other: the node starts with no source, the source takes the
        // node's address, and SetSource closes the loop.
        node = std::make_unique<fRenderSkinningProcessorNode>(device, nullptr);
        fake = std::make_unique<FakeSkinnedObjects>(node.get());
        node->SetSource(fake.get());
    }
    void TearDown() override
    {
        // The node was built on the base fixture's device, so it goes before the base tears down.
        // The source is still alive at this point, in case the node's destruction needs it.
        node.reset();
        RecordingDeviceFixture::TearDown();
    }
    std::unique_ptr<fRenderSkinningProcessorNode> node;
    std::unique_ptr<FakeSkinnedObjects> fake;
};
} // namespace

TEST_F(SkinningProcessorNode, AnEmptyFrameMapsSixtyFourAndSpareIdentityEntriesAndSchedulesNothing)
{
    node->BeginFrame();
    f3dBuffer* buffer = node->MapBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->ElementCount(), 1088u);
    // One entry is a 3 x 4 matrix: 12 floats of 4 bytes make 48.
    EXPECT_EQ(buffer->Stride(), 48u);
    EXPECT_TRUE(node->Mapped());
    node->FlushBatch();
    EXPECT_EQ(node->BatchCount(), 0u);
    node->EndFrame();
    EXPECT_FALSE(node->Mapped());
    EXPECT_EQ(node->publishedEntries.load(), 1088u);
    const float* e = static_cast<const float*>(buffer->Lock(1088));
    ASSERT_NE(e, nullptr);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Looks at the last entry, 1087, which no object has written, so it shows that the fill
    // reaches the buffer's end.
    EXPECT_EQ(std::memcmp(e + 1087 * 12, identity, sizeof(identity)), 0);
    buffer->Unlock();
    // The same buffer while the registered entries fit.
    for (uintptr_t i = 0; i < 10; ++i)
        node->Register(FakeSkinnedObjects::Object(i));
    // Ten objects register 1 + 2 + ... + 10 = 55 entries, far below the 1088 already there, so the
    // pointer must not change.
    EXPECT_EQ(node->MapBuffer(), buffer);
    node->EndFrame();
}

TEST_F(SkinningProcessorNode, TheStampWrapsToOneAndAnObjectIsQueuedOncePerFrame)
{
    void* a = FakeSkinnedObjects::Object(3);
    void* b = FakeSkinnedObjects::Object(64);
    node->Register(a);
    node->Register(b);
    // A repeated registration raises a count on the same record: objects and entries stay as they
    // were, but a now needs two Unregister calls, as the end of this test shows.
    node->Register(a);
    EXPECT_EQ(node->RegisteredObjects(), 2u);
    EXPECT_EQ(node->RegisteredEntries(), 4u + 1u);
    // One more than this stamp would be 0, which the node skips, so the next frame gets 1.
    node->SetFrameStamp(0xFFFFFFFFu);
    node->BeginFrame();
    EXPECT_EQ(node->FrameStamp(), 1u);
    node->MapBuffer();
    // The offset is the sum of the entries queued before: b comes first at 0 and has one entry, so
    // a starts at 1. Queueing b again returns its first offset and adds nothing.
    EXPECT_EQ(node->QueueObject(b), 0u);
    EXPECT_EQ(node->QueueObject(a), 1u);
    EXPECT_EQ(node->QueueObject(b), 0u);
    EXPECT_EQ(node->QueuedObjects(), 2u);
    EXPECT_EQ(node->QueuedEntries(), 5u);
    // Not registered: not queued.
    EXPECT_EQ(node->QueueObject(FakeSkinnedObjects::Object(9)), 0u);
    // An offset of 0 is also what the first queued object gets, so only the unchanged count tells
    // a refusal from a success.
    EXPECT_EQ(node->QueuedObjects(), 2u);
    node->EndFrame();
    node->BeginFrame();
    EXPECT_EQ(node->FrameStamp(), 2u);
    node->Unregister(a);
    EXPECT_EQ(node->RegisteredObjects(), 2u);
    node->Unregister(a);
    EXPECT_EQ(node->RegisteredObjects(), 1u);
    EXPECT_EQ(node->QueueObject(a), 0u);
    EXPECT_EQ(node->QueueObject(b), 0u);
    EXPECT_EQ(node->QueuedObjects(), 1u);
    node->EndFrame();
}

// An object unregistered after it was queued keeps its record (its batch reads it) until the next
// frame begins, one not queued loses it at once, and one registered again in the same frame keeps
// it for good.
TEST_F(SkinningProcessorNode, AQueuedObjectsRecordOutlivesItsUnregistrationUntilTheNextFrame)
{
    void* const a = FakeSkinnedObjects::Object(1);
    void* const b = FakeSkinnedObjects::Object(2);
    void* const c = FakeSkinnedObjects::Object(3);
    for (void* o : {a, b, c})
        node->Register(o);
    node->BeginFrame();
    node->MapBuffer();
    node->QueueObject(a);
    node->QueueObject(c);
    for (void* o : {a, b, c})
        node->Unregister(o);
    EXPECT_EQ(node->RecordCount(), 2u) << "b was not queued";
    // Registering c again before the next BeginFrame cancels its pending removal; a is left to be
    // dropped there.
    node->Register(c);
    node->EndFrame();
    node->BeginFrame();
    EXPECT_EQ(node->RecordCount(), 1u) << "a goes with the new frame, c stays registered";
    node->MapBuffer();
    EXPECT_EQ(node->QueueObject(a), 0u);
    node->QueueObject(c);
    EXPECT_EQ(node->QueuedObjects(), 1u);
    node->EndFrame();
    node->BeginFrame();
    EXPECT_EQ(node->RecordCount(), 1u);
    node->EndFrame();
}

TEST_F(SkinningProcessorNode, TheThirtySecondObjectSchedulesItsBatchAndTheNextOpensOne)
{
    for (uintptr_t i = 0; i < 40; ++i)
        node->Register(FakeSkinnedObjects::Object(i));
    node->BeginFrame();
    node->MapBuffer();
    for (uintptr_t i = 0; i < 32; ++i)
        node->QueueObject(FakeSkinnedObjects::Object(i));
    // The full batch is scheduled by the 32nd QueueObject itself, with no flush.
    ASSERT_EQ(node->BatchCount(), 1u);
    EXPECT_TRUE(node->BatchScheduled(0));
    node->QueueObject(FakeSkinnedObjects::Object(32));
    ASSERT_EQ(node->BatchCount(), 2u);
    EXPECT_FALSE(node->BatchScheduled(1));
    EXPECT_EQ(node->BatchSize(1), 1u);
    node->FlushBatch();
    EXPECT_TRUE(node->BatchScheduled(1));
    node->EndFrame();
    EXPECT_EQ(fake->writesUnmapped.load(), 0u);
}

TEST_F(SkinningProcessorNode, WithoutAMappedBufferNoEntryIsWritten)
{
    fRenderSkinningProcessorNode bare(nullptr, fake.get());
    FakeSkinnedObjects watching(&bare);
    // The source is swapped for one that watches the bare node. That node never maps, so any write
    // at all would show in the tally.
    bare.SetSource(&watching);
    bare.Register(FakeSkinnedObjects::Object(1));
    bare.BeginFrame();
    EXPECT_EQ(bare.MapBuffer(), nullptr);
    EXPECT_EQ(bare.QueueObject(FakeSkinnedObjects::Object(1)), 0u);
    bare.EndFrame();
    EXPECT_EQ(watching.writesUnmapped.load(), 0u);
}

TEST_F(SkinningProcessorNode, TenThousandObjectsWrittenByTheTasksEqualOneThreadsEntries)
{
    ASSERT_TRUE(TaskScheduler::Init(4));
    TaskScheduler::SetAffinityMask(0);
    constexpr uintptr_t kObjects = 10000;
    for (uintptr_t i = 0; i < kObjects; ++i)
        node->Register(FakeSkinnedObjects::Object(i));
    // Queued in a scrambled order; two frames, the second reusing the buffer.
    std::vector<uintptr_t> order(kObjects);
    for (uintptr_t i = 0; i < kObjects; ++i)
        order[i] = (i * 7919) % kObjects;
    for (int frame = 0; frame < 2; ++frame)
    {
        node->BeginFrame();
        f3dBuffer* buffer = node->MapBuffer();
        ASSERT_NE(buffer, nullptr);
        std::vector<uint32_t> offsets(kObjects);
        for (uintptr_t i : order)
            offsets[i] = node->QueueObject(FakeSkinnedObjects::Object(i));
        node->FlushBatch();
        // Rounded up: 312 full batches hold 9984 objects and the flushed last one holds 16, which
        // makes 313.
        EXPECT_EQ(node->BatchCount(), (kObjects + 31) / 32);
        node->EndFrame();
        EXPECT_EQ(fake->writesUnmapped.load(), 0u);

        // The single-thread model: the same offsets, packed in queue order, and the same entries.
        std::vector<float> model(size_t(node->RegisteredEntries()) * 12);
        uint32_t running = 0;
        for (uintptr_t i : order)
        {
            ASSERT_EQ(offsets[i], running) << i;
            fake->Fill(FakeSkinnedObjects::Object(i), model.data() + size_t(running) * 12);
            running += fake->EntryCount(FakeSkinnedObjects::Object(i));
        }
        const float* e = static_cast<const float*>(buffer->Lock(buffer->ElementCount()));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::memcmp(e, model.data(), model.size() * sizeof(float)), 0);
        buffer->Unlock();
    }
    TaskScheduler::Shutdown();
}

TEST_F(SkinningProcessorNode, TheFrameEndWritesTheBatchesABusyWorkerHasNotReached)
{
    // The only worker is held by another task, so none of the batches' tasks can start: the frame
    // end writes them all itself and unmaps without waiting; the tasks, run once the worker is
    // free, write nothing, and the next frame starts once they have ended.
    ASSERT_TRUE(TaskScheduler::Init(1));
    TaskScheduler::SetAffinityMask(0);
    std::atomic<bool> held{false}, release{false};
    struct Hold
    {
        std::atomic<bool>* held;
        std::atomic<bool>* release;
    } hold{&held, &release};
    TaskRecord blocker{};
    blocker.name = "Test::HoldWorker";
    blocker.userData = &hold;
    blocker.function = [](void* p) {
        auto* h = static_cast<Hold*>(p);
        h->held->store(true);
        while (!h->release->load())
            sched_yield();
    };
    TaskCounter blockerDone;
    TaskScheduler::Schedule(&blocker, &blockerDone);
    // The batches may only be queued once the blocker really occupies the worker; otherwise their
    // tasks could run first and the case would not arise.
    while (!held.load())
        sched_yield();

    constexpr uintptr_t kObjects = 100;
    for (uintptr_t i = 0; i < kObjects; ++i)
        node->Register(FakeSkinnedObjects::Object(i));
    for (int frame = 0; frame < 2; ++frame)
    {
        node->BeginFrame();
        f3dBuffer* buffer = node->MapBuffer();
        ASSERT_NE(buffer, nullptr);
        for (uintptr_t i = 0; i < kObjects; ++i)
            node->QueueObject(FakeSkinnedObjects::Object(i));
        // Three batches are full and the last four objects are in an open one that was never
        // flushed, so the frame end has to write that too. In the first frame the worker is still
        // held, and waiting for it here would hang the test.
        node->EndFrame();
        EXPECT_FALSE(node->Mapped());
        std::vector<float> model(size_t(node->RegisteredEntries()) * 12);
        // The step adds the count of object i before moving i on, so running is the offset of the
        // object being filled.
        for (uintptr_t i = 0, running = 0; i < kObjects; running += fake->EntryCount(FakeSkinnedObjects::Object(i++)))
            fake->Fill(FakeSkinnedObjects::Object(i), model.data() + running * 12);
        const float* e = static_cast<const float*>(buffer->Lock(buffer->ElementCount()));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::memcmp(e, model.data(), model.size() * sizeof(float)), 0) << frame;
        buffer->Unlock();
        // Released only after the first frame has been compared, so that frame's entries cannot
        // have come from the worker. The second store changes nothing.
        release.store(true);
    }
    EXPECT_EQ(fake->writesUnmapped.load(), 0u);
    // The blocker's record, its flags and its counter live on this stack, so the task must have
    // ended before they go out of scope.
    while (blockerDone.Get() != 0)
        sched_yield();
    TaskScheduler::Shutdown();
}
