// Message queues: posting, buffers, receivers by kind, immediate and task delivery, pools, kept
// messages, the end-of-frame pass, and a many-fiber stress for the tsan build.
#include "core/tasks/TaskTestSupport.h"
#include "core/world/MessagingTestSupport.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/world/TestMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Messaging::Message;
using Messaging::MessageBatch;
using Messaging::ReceiverKind;

// Outlives each test, so SetUp clears it. It is atomic because task delivery may release messages
// away from the thread that reads the count.
std::atomic<int> g_destroyed{0};

// Header-only message of the 'tesu' type that counts its destructions.
class CountedMessage : public Message
{
public:
    // SetUp turns this code into the queue index that Counted() uses.
    static constexpr uint32_t kCode = fMessageCode("tesu");
    explicit CountedMessage(const MessageTypeInfo& t) : Message(t) {}
    ~CountedMessage() override { g_destroyed.fetch_add(1, std::memory_order_relaxed); }
};

// A 'test' message that carries an id and counts its destructions.
class IdMessage : public Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("test");
    IdMessage(const MessageTypeInfo& t, int i) : Message(t), id(i) {}
    ~IdMessage() override { g_destroyed.fetch_add(1, std::memory_order_relaxed); }
    // The stress tests give each message a different id, which lets a receiver work out which post
    // it came from.
    int id;
};

// A message class that keeps its messages for reuse ('anpl').
class KeptMessage : public Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("anpl");
    explicit KeptMessage(const MessageTypeInfo& t) : Message(t) {}
    // Returning true makes ReleaseMessage put the message in its type's kept list instead of
    // destroying it, so it can come back through TakeKeptMessage.
    bool KeepForReuse() const override { return true; }
    void OnKept() override { ++s_kept; }
    static int s_kept;
};
int KeptMessage::s_kept = 0;

// Gives each test its own type registry and a fresh manager. Members are destroyed in reverse
// order, so the manager goes before the registry it was built on.
struct MessagingFixture : ::testing::Test
{
    PrivateMessageTypes types;
    std::unique_ptr<Messaging::Manager> manager;
    uint32_t testIndex = 0;
    uint32_t countedIndex = 0;

    void SetUp() override
    {
        // Cleared at the start and not at the end, because destroying the previous test's manager
        // can still destroy messages after that test's body has finished.
        g_destroyed = 0;
        manager = std::make_unique<Messaging::Manager>(nullptr, types.registry);
        manager->Init();
        testIndex = manager->FindType(Messaging::TestMessage::kCode)->typeIndex;
        countedIndex = manager->FindType(CountedMessage::kCode)->typeIndex;
    }
    // The queue belongs to the manager, so the reference must not be used after manager.reset().
    Messaging::Queue& Counted() { return manager->GetQueue(countedIndex); }
    void PostCounted(int n)
    {
        // Posting hands the message over: the queue releases it after delivery or when it is
        // destroyed, so callers of this helper release nothing.
        for (int i = 0; i < n; ++i)
            manager->Post(manager->Create<CountedMessage>());
    }
};

// Records the batches it sees as "<kind>:<count>".
struct Recorder
{
    // Held by pointer so that the const call operator can append, and so that a copy of the
    // recorder still writes to the test's own vector.
    std::vector<std::string>* log;
    const char* tag;
    void operator()(const MessageBatch& b) const { log->push_back(std::string(tag) + ":" + std::to_string(b.Count())); }
};
} // namespace

TEST_F(MessagingFixture, MessagesAreBuiltFromTheirTypeAndReturnToThePool)
{
    auto* m = manager->Create<Messaging::TestMessage>(42, fStringA("payload"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->code, fMessageCode("test"));
    EXPECT_EQ(m->typeIndex, testIndex);
    EXPECT_STREQ(m->name, "TestMessage");
    EXPECT_EQ(m->value, 42);
    // The copy shares the message's string, so the two references are the message's member and
    // this local.
    fStringA shared = m->text;
    EXPECT_EQ(shared.RefCount(), 2u);
    manager->ReleaseMessage(m);
    EXPECT_EQ(shared.RefCount(), 1u);  // the destructor released the string
    // The block is reused: it went back to the type's pool.
    auto* again = manager->Create<Messaging::TestMessage>(1, fStringA());
    // Only the addresses are compared. The object m pointed to was destroyed by ReleaseMessage, so
    // its members must not be read here.
    EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(m));
    manager->ReleaseMessage(again);
}

namespace
{
// Borrows the 'tesu' code, so Create would take a block sized for that type. The 256-byte payload
// on top of the Message base does not fit in one.
struct TooBig : Message
{
    static constexpr uint32_t kCode = fMessageCode("tesu");
    explicit TooBig(const MessageTypeInfo& t) : Message(t) {}
    char payload[256] = {};
};
} // namespace

TEST_F(MessagingFixture, ClassesLargerThanTheirTypesBlockGetNoMessage)
{
    // Create checks the size and returns null instead of building past the end of the block, so
    // there is nothing to release afterwards.
    EXPECT_EQ(manager->Create<TooBig>(), nullptr);
}

TEST_F(MessagingFixture, ImmediateDeliveryReachesMainAndAnyButNeverRender)
{
    std::vector<std::string> log;
    Messaging::MessageReceiver* main = Messaging::MakeReceiver(Recorder{&log, "main"});
    Messaging::MessageReceiver* render = Messaging::MakeReceiver(Recorder{&log, "render"});
    Messaging::MessageReceiver* any = Messaging::MakeReceiver(Recorder{&log, "any"});
    // Registered in the reverse of the expected call order, so the log shows that the kind decides
    // who goes first, not the time of registration.
    Counted().AddReceiver(&any, ReceiverKind::Any);
    Counted().AddReceiver(&render, ReceiverKind::Render);
    Counted().AddReceiver(&main, ReceiverKind::Main);
    PostCounted(3);
    Counted().DeliverImmediately();
    // Each receiver is called once with the whole batch of three, not once per message. The Render
    // receiver is passed over.
    EXPECT_EQ(log, (std::vector<std::string>{"main:3", "any:3"}));
    // Two receivers saw the batch, yet each message is destroyed once: the release belongs to the
    // delivery, not to a receiver.
    EXPECT_EQ(g_destroyed.load(), 3);
    EXPECT_TRUE(Counted().Delivered());
    for (auto* r : {main, render, any})
    {
        // Taken out of the queue before its release, so the queue is not left pointing at a
        // receiver that has been given back.
        Counted().RemoveReceiver(&r);
        r->Release();
    }
}

TEST_F(MessagingFixture, ReceiverListsKeepDuplicatesAndRemoveByMovingTheLastEntry)
{
    std::vector<std::string> log;
    Messaging::MessageReceiver* a = Messaging::MakeReceiver(Recorder{&log, "a"});
    Messaging::MessageReceiver* b = Messaging::MakeReceiver(Recorder{&log, "b"});
    Messaging::MessageReceiver* c = Messaging::MakeReceiver(Recorder{&log, "c"});
    Messaging::MessageReceiver* stranger = nullptr;
    Messaging::Queue& q = Counted();
    // After these calls the Main list is [a, a, b, c] and the Any list is [b].
    q.AddReceiver(&a, ReceiverKind::Main);
    q.AddReceiver(&a, ReceiverKind::Main);
    q.AddReceiver(&b, ReceiverKind::Main);
    q.AddReceiver(&c, ReceiverKind::Main);
    q.AddReceiver(&b, ReceiverKind::Any);
    PostCounted(1);
    q.DeliverImmediately();
    // An entry listed twice is called twice. The last "b:1" comes from the Any list, which runs
    // after Main.
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:1", "b:1", "c:1", "b:1"}));
    log.clear();
    q.RemoveReceiver(&b);         // from Main (first list holding it): c moves into its place
    q.RemoveReceiver(&stranger);  // in no list: nothing changes
    PostCounted(1);
    q.DeliverImmediately();
    // Main is now [a, a, c]. The Any entry for b is untouched, because one removal takes out one
    // entry from one list.
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:1", "c:1", "b:1"}));
    // Two calls for a, since each removes a single entry. One is enough for b, whose Main entry is
    // already gone.
    q.RemoveReceiver(&a);
    q.RemoveReceiver(&a);
    q.RemoveReceiver(&b);
    q.RemoveReceiver(&c);
    EXPECT_EQ(q.ReceiverCount(ReceiverKind::Main) + q.ReceiverCount(ReceiverKind::Any), 0u);
    for (auto* r : {a, b, c})
        r->Release();
}

TEST_F(MessagingFixture, WriteBufferDoublesWhenFullAndKeepsItsCapacity)
{
    Messaging::Queue& q = Counted();
    // A new buffer has room for four, so the fifth post below forces one doubling, from 4 to 8.
    EXPECT_EQ(q.WriteBuffer().Capacity(), 4u);
    PostCounted(5);
    EXPECT_EQ(q.WriteBuffer().Capacity(), 8u);
    q.DeliverImmediately();
    // Delivery swaps the buffers, so the grown one is now on the read side. It has been emptied
    // but keeps its room for eight, and later bursts of that size need no new growth.
    EXPECT_EQ(q.ReadBuffer().Capacity(), 8u);
    EXPECT_EQ(q.ReadBuffer().Count(), 0u);
    EXPECT_EQ(g_destroyed.load(), 5);
}

TEST_F(MessagingFixture, KeptMessagesWaitInTheirListOldestFirst)
{
    uint32_t index = manager->FindType(KeptMessage::kCode)->typeIndex;
    KeptMessage::s_kept = 0;
    auto* first = manager->Create<KeptMessage>();
    auto* second = manager->Create<KeptMessage>();
    manager->Post(first);
    manager->Post(second);
    // The queue has no receivers, but delivery still releases both messages, and that release is
    // what moves them to the kept list.
    manager->GetQueue(index).DeliverImmediately();
    EXPECT_EQ(KeptMessage::s_kept, 2);
    EXPECT_EQ(manager->Pools()->KeptCount(index), 2u);
    // Taking a message removes it from the list and hands it to the caller, who must post or
    // release it. An empty list gives null.
    EXPECT_EQ(manager->TakeKeptMessage(index), first);
    EXPECT_EQ(manager->TakeKeptMessage(index), second);
    EXPECT_EQ(manager->TakeKeptMessage(index), nullptr);
    // Kept again, then destroyed with the pool set.
    manager->ReleaseMessage(first);
    manager->ReleaseMessage(second);
    EXPECT_EQ(manager->Pools()->KeptCount(index), 2u);
}

TEST_F(MessagingFixture, QueueDestructionReturnsUndeliveredMessages)
{
    PostCounted(3);
    // Moves the three messages to the read buffer without delivering them. The next two land in
    // the write buffer, so destruction has to empty both sides: 3 + 2 = 5.
    Counted().SwapBuffers();
    PostCounted(2);
    manager.reset();
    EXPECT_EQ(g_destroyed.load(), 5);
}

TEST_F(MessagingFixture, TaskDeliveryRunsEachKindOnItsThreadAndDefersMessagesPostedDuringDelivery)
{
    RunAsMainTask(2, true, [&] {
        // Atomic because the receivers run as tasks and can count on different threads at the same
        // time.
        std::atomic<int> mainCalls{0}, renderCalls{0}, anyCalls{0};
        std::atomic<bool> wrongThread{false};
        Messaging::Manager* m = manager.get();
        Messaging::MessageReceiver* main = Messaging::MakeReceiver([&](const MessageBatch& b) {
            if (!TaskScheduler::IsAffinityThread(kTaskAffinityMain))
                wrongThread = true;
            // Added before the test below, so the first batch of two brings the count to exactly 2
            // and posts one message. The next batch brings it to 3, which ends the chain.
            mainCalls += int(b.Count());
            // Posted during delivery: goes to the write buffer, delivered next time.
            if (mainCalls == 2)
                m->Post(m->Create<CountedMessage>());
        });
        Messaging::MessageReceiver* render = Messaging::MakeReceiver([&](const MessageBatch& b) {
            if (!TaskScheduler::IsAffinityThread(kTaskAffinityRender))
                wrongThread = true;
            renderCalls += int(b.Count());
        });
        Messaging::MessageReceiver* any = Messaging::MakeReceiver([&](const MessageBatch& b) { anyCalls += int(b.Count()); });
        Messaging::Queue& q = Counted();
        q.AddReceiver(&main, ReceiverKind::Main);
        q.AddReceiver(&render, ReceiverKind::Render);
        q.AddReceiver(&any, ReceiverKind::Any);
        PostCounted(2);
        // Returns only when all receivers have finished and the batch is released, which is why
        // the counts can be checked straight away and the lambdas may capture locals by reference.
        q.DeliverToReceivers();
        EXPECT_EQ(mainCalls.load(), 2);
        EXPECT_EQ(renderCalls.load(), 2);
        EXPECT_EQ(anyCalls.load(), 2);
        EXPECT_EQ(g_destroyed.load(), 2);
        // The message posted by the Main receiver is still waiting and was not added to the batch
        // being read.
        EXPECT_EQ(q.WriteBuffer().Count(), 1u);
        // Delivered by its owner this frame: the end-of-frame pass skips it and clears the flag.
        m->DeliverRemainingMessages();
        EXPECT_EQ(mainCalls.load(), 2);
        // With the flag cleared, the next end-of-frame pass treats the queue as undelivered and
        // sends the waiting message, taking each count from 2 to 3.
        EXPECT_FALSE(q.Delivered());
        m->DeliverRemainingMessages();
        EXPECT_EQ(mainCalls.load(), 3);
        EXPECT_EQ(renderCalls.load(), 3);
        EXPECT_EQ(g_destroyed.load(), 3);
        // Nothing posted: a swap only, no receiver called, still marked delivered.
        q.DeliverToReceivers();
        EXPECT_TRUE(q.Delivered());
        EXPECT_EQ(mainCalls.load(), 3);
        EXPECT_FALSE(wrongThread.load());
        for (auto* r : {main, render, any})
        {
            q.RemoveReceiver(&r);
            r->Release();
        }
    });
}

TEST_F(MessagingFixture, NoReceiversReleasesWithoutTasks)
{
    RunAsMainTask(1, false, [&] {
        PostCounted(4);
        Counted().DeliverToReceivers();
        // Messages nobody listens to are still destroyed, so an unused type does not pile up
        // messages in its queue.
        EXPECT_EQ(g_destroyed.load(), 4);
    });
}

// Many fibers on several workers post while the main task delivers; every message reaches each
// kind's receiver exactly once and goes back to its pool exactly once.
TEST_F(MessagingFixture, StressPostsFromManyFibersAreDeliveredOncePerKind)
{
    constexpr int kProducers = 16;
    constexpr int kPerProducer = 400;
    constexpr int kTotal = kProducers * kPerProducer;
    struct Seen
    {
        // One counter per receiver kind, atomic because receivers of different kinds may handle
        // the same message at once. make_unique value-initialises the array, so the counters start
        // at zero.
        std::atomic<uint8_t> byKind[3];
    };
    auto seen = std::make_unique<Seen[]>(kTotal);
    std::atomic<int> nextId{0};
    const uint32_t index = testIndex;
    RunAsMainTask(3, true, [&] {
        Messaging::Manager* m = manager.get();
        // Captures kind by value, since the parameter is gone by the time the receiver runs. The
        // cast to IdMessage holds because this test posts nothing else to the queue.
        auto receiverFor = [&](int kind) {
            return Messaging::MakeReceiver([&seen, kind](const MessageBatch& b) {
                for (Message* msg : b)
                    seen[static_cast<IdMessage*>(msg)->id].byKind[kind].fetch_add(1);
            });
        };
        Messaging::MessageReceiver* receivers[3] = {receiverFor(0), receiverFor(1), receiverFor(2)};
        Messaging::Queue& q = m->GetQueue(index);
        for (int k = 0; k < 3; ++k)
            q.AddReceiver(&receivers[k], ReceiverKind(k));

        // The task function captures nothing, so its state travels through userData. All sixteen
        // tasks share this one object, and the only thing they change through it themselves is the
        // atomic id counter.
        struct Producer
        {
            Messaging::Manager* manager;
            std::atomic<int>* nextId;
        } producer{m, &nextId};
        std::vector<TaskRecord> records(kProducers);
        for (TaskRecord& r : records)
        {
            r.name = "Test::Post";
            r.userData = &producer;
            r.function = [](void* p) {
                auto* pr = static_cast<Producer*>(p);
                for (int i = 0; i < kPerProducer; ++i)
                {
                    // fetch_add hands each message a different id from 0 to 6399, whichever fiber
                    // asks, so an id can index the seen array directly.
                    int id = pr->nextId->fetch_add(1);
                    pr->manager->Post(pr->manager->Create<IdMessage>(id));
                    // Yields at i = 0, 64, and so on up to 384, seven times per producer, to
                    // interleave the fibers with each other and with delivery.
                    if (i % 64 == 0)
                        TaskScheduler::Yield();
                }
            };
        }
        TaskCounter producers;
        TaskScheduler::ScheduleBatch(records.data(), kProducers, &producers);
        // Delivers while posts are still arriving, so buffer swaps overlap with posting. The yield
        // lets other fibers run between two deliveries.
        while (producers.Get() != 0)
        {
            q.DeliverToReceivers();
            TaskScheduler::Yield();
        }
        // Picks up messages posted after the loop's last swap but before the counter reached zero.
        // Without it they would be counted as missing.
        q.DeliverToReceivers();
        for (int k = 0; k < 3; ++k)
        {
            q.RemoveReceiver(&receivers[k]);
            receivers[k]->Release();
        }
    });
    int wrong = 0;
    // A count of 0 means a lost message and 2 a repeated one. Both are summed, so a broken run
    // gives one failure and not thousands.
    for (int i = 0; i < kTotal; ++i)
        for (int k = 0; k < 3; ++k)
            wrong += seen[i].byKind[k].load() != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(nextId.load(), kTotal);
    EXPECT_EQ(g_destroyed.load(), kTotal);
}

// Posts race with buffer growth and swaps: every message is delivered exactly once, and the
// messages of one producer arrive in the order it posted them, across batches.
TEST_F(MessagingFixture, PostsRacingGrowthAndSwapsKeepEachProducersOrder)
{
    constexpr int kProducers = 6;
    constexpr int kPerProducer = 3000;
    Messaging::Queue& q = manager->GetQueue(testIndex);
    // Starts at -1 so that a producer's first message, with sequence number 0, counts as in order.
    std::vector<int> lastSeen(kProducers, -1);
    // Plain integers are enough here, because DeliverImmediately calls the receiver on this thread
    // and the producers do not touch them.
    int delivered = 0;
    int outOfOrder = 0;
    Messaging::MessageReceiver* receiver = Messaging::MakeReceiver([&](const MessageBatch& b) {
        for (Message* msg : b)
        {
            const int id = static_cast<IdMessage*>(msg)->id;
            // The id packs the producer and its sequence number: 7001 / 3000 gives producer 2, and
            // 7001 % 3000 gives its message 1001.
            const int producer = id / kPerProducer;
            // Uses <= so that a message delivered twice counts as an error as well as one that
            // arrives late.
            outOfOrder += id % kPerProducer <= lastSeen[producer];
            lastSeen[producer] = id % kPerProducer;
            ++delivered;
        }
    });
    q.AddReceiver(&receiver, ReceiverKind::Main);
    std::atomic<int> running{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                manager->Post(manager->Create<IdMessage>(p * kPerProducer + i));
            // Lowered only after the producer's last post, so once the loop below reads zero,
            // every message has been posted.
            running.fetch_sub(1);
        });
    // Immediate delivery swaps, reads and releases on this thread while the producers post.
    while (running.load() != 0)
        q.DeliverImmediately();
    for (std::thread& t : producers)
        t.join();
    // Delivers what was posted between the loop's last swap and the end of the producers.
    q.DeliverImmediately();
    q.RemoveReceiver(&receiver);
    receiver->Release();
    EXPECT_EQ(delivered, kProducers * kPerProducer);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(g_destroyed.load(), kProducers * kPerProducer);
}

TEST_F(MessagingFixture, PostingNoMessageChangesNothing)
{
    Messaging::Queue& q = Counted();
    q.Post(nullptr);
    // A null message takes no slot, so a receiver walking a batch does not meet one. The post that
    // follows shows that the queue still works.
    EXPECT_EQ(q.WriteBuffer().Count(), 0u);
    PostCounted(1);
    q.DeliverImmediately();
    EXPECT_EQ(g_destroyed.load(), 1);
}
