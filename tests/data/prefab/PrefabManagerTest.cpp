// The prefab manager's queues over the built entity manager: phase order, tokens, replaced
// creations, component names, the parameter map and queueing from many threads.
#include "PrefabWorldSupport.h"
#include "data/prefab/ContentOverlayContext.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace Prefabs;

namespace
{
// Runs prefab requests through the two steps that turn them into components. Creations, additions
// and removals wait in the prefab manager until ProcessQueuedRequests hands them to the entity
// manager, and ProcessPendingRequests then applies them; tests that call the two apart look at the
// state in between, while the others use Frame. A request's token must read incomplete until the
// second step is done. The counting holders share atomic counters in the fixture, so a test can
// tell when the manager destroys what it was given, and the teardown checks that nothing is left.
class CountedValues final : public PropertyValues
{
public:
    // Construction and destruction are the only places that touch the counter, so its value is the
    // number of holders alive now. The base destructor is virtual, so a delete through a
    // PropertyValues pointer is counted too.
    explicit CountedValues(std::atomic<int>* live) : m_live(live) { ++*m_live; }
    ~CountedValues() override { --*m_live; }

private:
    // Borrowed from the fixture, which has to outlive the holder. It is atomic because producer
    // threads create holders while another thread may be destroying some.
    std::atomic<int>* m_live;
};

// Hands its base a block of 32 bytes aligned to 16. The counter follows the holder rather than the
// block, so a test reads it as "holders not yet destroyed".
class CountedParams final : public ComponentParams
{
public:
    explicit CountedParams(std::atomic<int>* live) : ComponentParams(MemAllocAligned(16, 32)), m_live(live) { ++*m_live; }
    ~CountedParams() override { --*m_live; }

private:
    std::atomic<int>* m_live;
};

// Every creation builds the one-node prefab "Built" (one Built component) unless told otherwise.
class PrefabQueue : public PrefabWorld
{
protected:
    // The base has to come first, because compiling needs its prefab manager and its Lua
    // evaluation. A fatal failure here keeps the test body from running with a null prefab.
    void SetUp() override
    {
        PrefabWorld::SetUp();
        builtPrefab = prefabs->CompileAnonymousPrefab(Eval("{Components = {Built = {}}}"), fStringA("Built"));
        ASSERT_NE(builtPrefab, nullptr);
    }
    // The counters are read only after the base teardown, so holders released during it count as
    // freed. EightProducersWhileProcessingRuns depends on this: it ends with 1600 parameter
    // holders still alive.
    void TearDown() override
    {
        PrefabWorld::TearDown();
        EXPECT_EQ(liveParams.load(), 0);
        EXPECT_EQ(liveValues.load(), 0);
    }
    // Without a token nobody can wait for the request, and without an id the manager picks one.
    // When an id is given, queueing returns that same id.
    EntityCreateParams Request(const char* name, int64_t token = kNoRequestToken, EntityID id = kNoEntity)
    {
        EntityCreateParams p;
        p.prefab = builtPrefab;
        p.entityName = name;
        p.token = token;
        p.preassignedId = id;
        return p;
    }
    // Taking the parameters by value lets a test pass the temporary from Request() directly. The
    // qualified call is required: this method hides the base's of the same name, and a plain
    // Queue(p) would call itself without end.
    EntityID Queue(EntityCreateParams p) { return PrefabWorld::Queue(p); }
    uint32_t BuiltId() { return Id("Built"); }

    // Belongs to the fixture's manager. A test that builds a manager of its own has to compile its
    // own prefab and overwrite this one in the request.
    const Kestro::PrefabRes::Prefab* builtPrefab = nullptr;
    std::atomic<int> liveParams{0};
    std::atomic<int> liveValues{0};
};
} // namespace

TEST_F(PrefabQueue, CreationIsBuiltOnlyWhenProcessedAndTokenWaitsForTheComponents)
{
    const EntityID e = Queue(Request("guest", 41));
    ASSERT_NE(e, kNoEntity);
    // The id is live as soon as the request is queued, so further requests can name the entity
    // before it has a component.
    EXPECT_TRUE(em.EntityExists(e));
    EXPECT_FALSE(em.HasComponent(e, BuiltId()));
    EXPECT_FALSE(em.HaveRequestsCompleted(41));
    // First step only: the creation leaves the prefab manager's queue and becomes a request to the
    // entity manager.
    prefabs->ProcessQueuedRequests();
    EXPECT_FALSE(em.HaveRequestsCompleted(41));  // the component is queued, not applied
    em.ProcessPendingRequests();
    EXPECT_TRUE(em.HaveRequestsCompleted(41));
    EXPECT_TRUE(em.HasComponent(e, BuiltId()));
    EXPECT_EQ(Name(e), "guest");
}

TEST_F(PrefabQueue, DescendantsOnlyReturnsNoIdButTakesOne)
{
    EntityCreateParams p = Request("children");
    p.descendantsOnly = 1;
    // The call gives back no id to ask about, so the entity count is the only way to see that an
    // entity was taken and later removed.
    const uint64_t before = em.EntityCount();
    EXPECT_EQ(Queue(p), kNoEntity);
    EXPECT_EQ(em.EntityCount(), before + 1);
    Frame();
    EXPECT_EQ(em.EntityCount(), before);  // the placeholder goes; the prefab has no children
}

TEST_F(PrefabQueue, ReplacedCreationCompletesItsTokenAndFreesItsValues)
{
    // Tests take the entity manager's lock around direct calls that change entities, such as this
    // one and DestroyEntity, and release it before running a processing step.
    em.Lock();
    em.RegisterPreassignedEntity(900);
    em.Unlock();
    EntityCreateParams first = Request("first", 11, 900);
    first.propertyValues = new CountedValues(&liveValues);
    EntityCreateParams second = Request("second", 12, 900);
    second.propertyValues = new CountedValues(&liveValues);
    // Both creations name entity 900, so the second takes the place of the first in the queue
    // instead of standing behind it.
    EXPECT_EQ(Queue(first), 900u);
    EXPECT_FALSE(em.HaveRequestsCompleted(11));
    EXPECT_EQ(Queue(second), 900u);
    // Only the second is built; the first no longer holds its token or its values.
    EXPECT_TRUE(em.HaveRequestsCompleted(11));
    // Two value holders were made and the replaced one is already destroyed, before any
    // processing, which leaves 1.
    EXPECT_EQ(liveValues.load(), 1);
    Frame();
    EXPECT_EQ(Name(900), "second");
    EXPECT_TRUE(em.HaveRequestsCompleted(12));
    EXPECT_EQ(liveValues.load(), 0);
}

TEST_F(PrefabQueue, ReplacingUnderTheSameTokenKeepsOneOutstandingRequest)
{
    // Entity 700 is registered only after both creations are queued. Queueing accepts an id that
    // is not registered yet, as long as the registration comes before the frame that builds it.
    Queue(Request("a", 5, 700));
    Queue(Request("b", 5, 700));
    // The replaced request gives up its hold on token 5 while the new one takes one. If the swap
    // lost the new hold, the token would read complete here with nothing built.
    EXPECT_FALSE(em.HaveRequestsCompleted(5));
    em.Lock();
    em.RegisterPreassignedEntity(700);
    em.Unlock();
    Frame();
    EXPECT_TRUE(em.HaveRequestsCompleted(5));
    EXPECT_EQ(Name(700), "b");
}

TEST_F(PrefabQueue, ComponentNamesMatchWithoutCaseButWhole)
{
    struct Case
    {
        const char* name;
        bool queued;
    };
    // "Ext" is a prefix of a real name and "ExtraX" extends one, so a comparison that stops at the
    // shorter length would wrongly accept them.
    const Case cases[] = {{"Extra", true}, {"eXTRA", true}, {"Ext", false}, {"ExtraX", false}, {"Missing", false}, {"", false}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        const EntityID e = Queue(Request("e"));
        // The entity is built before the addition is queued, so the addition is judged by itself
        // and not as part of a creation.
        Frame();
        prefabs->QueueAddComponent(e, k.name, new CountedParams(&liveParams), kNoRequestToken);
        EXPECT_EQ(liveParams.load(), k.queued ? 1 : 0);  // a refused holder is destroyed at once
        Frame();
        EXPECT_EQ(em.HasComponent(e, Id("Extra")), k.queued);
        EXPECT_EQ(prefabs->ParameterHolderCount(e, Id("Extra")), k.queued ? 1u : 0u);
        // For the refused names this removes something that was never added, which must change
        // nothing. For "eXTRA" it shows that removal ignores case just as addition does.
        prefabs->QueueRemoveComponent(e, k.name);
        prefabs->QueueRemoveComponent(e, "built");
        Frame();
        EXPECT_FALSE(em.HasComponent(e, Id("Extra")));
        EXPECT_FALSE(em.HasComponent(e, BuiltId()));
        EXPECT_EQ(liveParams.load(), 0);  // blocks go with their components
    }
}

TEST_F(PrefabQueue, BlocksLiveExactlyAsLongAsTheComponentsThatUseThem)
{
    const EntityID e = Queue(Request("e"));
    Frame();
    // Two additions of one component in a frame: the entity manager refuses the request, so
    // neither block was handed over and both go at once; the token still completes.
    prefabs->QueueAddComponent(e, "OtherThing", new CountedParams(&liveParams), 21);
    prefabs->QueueAddComponent(e, "OtherThing", new CountedParams(&liveParams), 21);
    // The clash is not noticed while queueing: both holders stay alive until the frame hands the
    // request over.
    EXPECT_EQ(liveParams.load(), 2);
    Frame();
    EXPECT_TRUE(em.HaveRequestsCompleted(21));
    EXPECT_FALSE(em.HasComponent(e, Id("OtherThing")));
    EXPECT_EQ(liveParams.load(), 0);

    // The same component can be added normally afterwards, so the refused request has left nothing
    // behind that blocks the pair.
    prefabs->QueueAddComponent(e, "OtherThing", new CountedParams(&liveParams), kNoRequestToken);
    Frame();
    ASSERT_TRUE(em.HasComponent(e, Id("OtherThing")));
    EXPECT_EQ(prefabs->ParameterHolderCount(e, Id("OtherThing")), 1u);
    EXPECT_EQ(liveParams.load(), 1);

    // A removal and a re-addition in one frame: the entity still has the component when the
    // addition is handed over, so it is refused and its block goes; the old one goes with the removal.
    prefabs->QueueRemoveComponent(e, "OtherThing");
    prefabs->QueueAddComponent(e, "OtherThing", new CountedParams(&liveParams), kNoRequestToken);
    // Two holders are alive before this frame, the one in use and the one just queued. Both are
    // gone after it, by the two different ways described above.
    Frame();
    EXPECT_FALSE(em.HasComponent(e, Id("OtherThing")));
    EXPECT_EQ(prefabs->ParameterHolderCount(e, Id("OtherThing")), 0u);
    EXPECT_EQ(liveParams.load(), 0);

    // Added again in a later frame, the new block is the pair's and lives until the next removal.
    prefabs->QueueAddComponent(e, "OtherThing", new CountedParams(&liveParams), kNoRequestToken);
    Frame();
    EXPECT_TRUE(em.HasComponent(e, Id("OtherThing")));
    EXPECT_EQ(liveParams.load(), 1);
    prefabs->QueueRemoveComponent(e, "OtherThing");
    Frame();
    EXPECT_EQ(liveParams.load(), 0);
}

TEST_F(PrefabQueue, OneTokenOverSeveralAdditionsCountsOneRequestUntilProcessed)
{
    const EntityID e = Queue(Request("e"));
    Frame();
    prefabs->QueueAddComponent(e, "Extra", new CountedParams(&liveParams), 31);
    prefabs->QueueAddComponent(e, "OtherThing", new CountedParams(&liveParams), 31);
    EXPECT_FALSE(em.HaveRequestsCompleted(31));
    // The token has to pass from the queue to the entity manager without a gap. If the queue let
    // go first, a waiter could see it complete with neither component present.
    prefabs->ProcessQueuedRequests();
    EXPECT_FALSE(em.HaveRequestsCompleted(31));  // the two components are still to be applied
    em.ProcessPendingRequests();
    EXPECT_TRUE(em.HaveRequestsCompleted(31));
    EXPECT_TRUE(em.HasComponent(e, Id("Extra")));
    EXPECT_TRUE(em.HasComponent(e, Id("OtherThing")));
}

// Frames of many entities, each with more additions than a request holds in itself: every
// component arrives with its block, and the queues' nodes serve the following frames.
TEST_F(PrefabQueue, ManyAdditionsPerEntityOverSeveralFrames)
{
    // The order matters: an entity receives the first few names of this list, and the checks below
    // work out from the index which ones those are.
    const char* const names[] = {"Mover", "Light", "Brain", "Tag", "Link"};
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        // Each round has its own token, 70 to 72, so a round cannot pass on the completion of an
        // earlier one.
        const int64_t token = 70 + frame;
        std::vector<EntityID> ids;
        for (int i = 0; i < 200; ++i)
        {
            // The additions below use the creation's token and are therefore merged into it, so
            // one request can carry up to six components: Built and the five named here.
            const EntityID e = Queue(Request("e", token));
            // From one up to all five components, so lists of every length up to five are made.
            for (int c = 0; c <= i % 5; ++c)
                prefabs->QueueAddComponent(e, names[c], new CountedParams(&liveParams), token);
            ids.push_back(e);
        }
        Frame();
        EXPECT_TRUE(em.HaveRequestsCompleted(token));
        for (int i = 0; i < 200; ++i)
            for (int c = 0; c < 5; ++c)
            {
                // Same condition as the loop that queued them. For i = 7, 7 % 5 is 2, so Mover,
                // Light and Brain are present and Tag and Link are not.
                const bool added = c <= i % 5;
                ASSERT_EQ(em.HasComponent(ids[size_t(i)], Id(names[c])), added) << i << " " << names[c];
                ASSERT_EQ(prefabs->ParameterHolderCount(ids[size_t(i)], Id(names[c])), added ? 1u : 0u);
            }
        // Each run of five entities gets 1 + 2 + 3 + 4 + 5 = 15 additions, and 200 entities make
        // 40 such runs: 40 * 15 = 600.
        EXPECT_EQ(liveParams.load(), 600);
        // All five names are removed from every entity, including those it never received; the
        // surplus removals must have no effect.
        for (EntityID e : ids)
            for (const char* name : names)
                prefabs->QueueRemoveComponent(e, name);
        Frame();
        EXPECT_EQ(liveParams.load(), 0);
    }
}

namespace
{
// Records how the manager uses its overlay: how often the scope is installed and restored, and
// with which pointer. It also lets a test run code from inside a build through onInstall.
class FakeOverlay final : public ContentOverlayContext
{
public:
    void EnumerateResources(ContentOverlayVisitor& visitor) override
    {
        // The entries are chosen for the filter "Bench": one equal name, one name without it, one
        // that contains it but has another type, and one that has it at the end.
        visitor.VisitResource("prefab", "Bench");
        visitor.VisitResource("prefab", "Scenery/Lamp");
        visitor.VisitResource("specdef", "Benchmark");
        visitor.VisitResource("prefab", "BigBench");
    }
    void* InstallAsCurrentScope(LuaStateHolder*) override
    {
        ++installed;
        // Runs while the manager is in the middle of building a creation, which is how a test
        // queues requests during that phase. The check is needed because calling an empty
        // std::function throws.
        if (onInstall)
            onInstall();
        // Only the address matters. It serves as an opaque handle that the manager must pass back
        // unchanged to RestoreScope.
        return &previous;
    }
    void RestoreScope(LuaStateHolder*, void* p) override
    {
        restoredWith = p;
        ++restored;
    }
    int installed = 0;
    int restored = 0;
    int previous = 0;
    void* restoredWith = nullptr;
    std::function<void()> onInstall;
};
} // namespace

TEST_F(PrefabQueue, RequestsQueuedDuringTheCreationPhase)
{
    FakeOverlay overlay;
    PrefabManager manager(&em, &messaging, &set, resources, &overlay, Kestro::LuaManager::MainStateHolder());
    manager.Start();
    // A prefab belongs to the manager that compiled it.
    const Kestro::PrefabRes::Prefab* own = manager.CompileAnonymousPrefab(Eval("{Components = {Built = {}}}"), fStringA("Own"));
    EntityID inner = kNoEntity;
    EntityID outer = kNoEntity;
    // Captures by reference because outer is still kNoEntity at this point; it gets its id below,
    // before processing first calls the hook.
    overlay.onInstall = [&] {
        // The hook fires again when the inner entity is built in the second run. Without this
        // guard that run would queue yet another creation.
        if (inner != kNoEntity)
            return;
        EntityCreateParams p = Request("inner");
        p.prefab = own;
        inner = manager.QueueCreateEntity(p);
        // The test talks to its own manager here, not through the fixture's Queue, and releases
        // its parameters itself once they are queued.
        p.Release();
        manager.QueueAddComponent(outer, "Extra", new CountedParams(&liveParams), kNoRequestToken);
    };
    EntityCreateParams p = Request("outer");
    p.prefab = own;
    outer = manager.QueueCreateEntity(p);
    p.Release();
    // Within one run creations are handled before additions. A creation queued meanwhile is left
    // for the next run, while an addition queued meanwhile is still picked up.
    manager.ProcessQueuedRequests();
    em.ProcessPendingRequests();
    EXPECT_TRUE(em.HasComponent(outer, BuiltId()));
    EXPECT_FALSE(em.HasComponent(inner, BuiltId()));  // the inner creation waits for the next run
    EXPECT_TRUE(em.HasComponent(outer, Id("Extra")));  // the addition went in this run
    manager.ProcessQueuedRequests();
    em.ProcessPendingRequests();
    EXPECT_TRUE(em.HasComponent(inner, BuiltId()));
    manager.Shutdown();
}

TEST_F(PrefabQueue, DestroyedEntityLeavesTheInstanceMap)
{
    const EntityID e = Queue(Request("e"));
    Frame();
    EXPECT_TRUE(prefabs->HasInstance(e));
    em.Lock();
    em.DestroyEntity(e);
    em.Unlock();
    // Only the entity manager runs here. The instance must leave the prefab manager's map as part
    // of the destruction, without waiting for the next ProcessQueuedRequests.
    em.ProcessPendingRequests();
    EXPECT_FALSE(prefabs->HasInstance(e));
    EXPECT_EQ(liveParams.load(), 0);
}

TEST_F(PrefabQueue, ShutdownDiscardsPendingCreations)
{
    EntityCreateParams p = Request("never");
    p.propertyValues = new CountedValues(&liveValues);
    Queue(p);
    // No frame has run, so the creation is still in the queue. Shutdown has to destroy the values
    // it holds and must not build it on the way out.
    prefabs->Shutdown();
    EXPECT_EQ(liveValues.load(), 0);
    EXPECT_EQ(recorders["Built"]->added, 0u);
}

TEST_F(PrefabQueue, EightProducersWhileProcessingRuns)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    // Start gate: each producer reports in and spins until all eight have, so that they queue at
    // the same time instead of one after another.
    std::atomic<int> ready{0};
    std::atomic<bool> done{false};
    // Sized before the threads start. Each producer appends only to its own inner vector, so no
    // lock is needed and the outer one never moves.
    std::vector<std::vector<EntityID>> ids(kThreads);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i)
            {
                // All 400 token-carrying requests of a producer share one token, 1000 to 1007, so
                // it may become complete and outstanding again several times while the thread is
                // running.
                const EntityID e = Queue(Request("p", 1000 + t));
                // The processor may run between these two calls. The addition then arrives either
                // while the creation is still queued or after it was handed over, and both orders
                // must end with the component present.
                prefabs->QueueAddComponent(e, "Extra", new CountedParams(&liveParams), 1000 + t);
                prefabs->QueueRemoveComponent(e, "OtherThing");  // never added: changes nothing
                ids[t].push_back(e);
            }
        });
    std::thread processor([&] {
        while (!done.load())
            Frame();
    });
    // The producers are joined before the flag is set, so the processor keeps running for as long
    // as anything can still be queued.
    for (std::thread& p : producers)
        p.join();
    done = true;
    processor.join();
    // The processor may have seen the flag right after a frame that began before the last requests
    // were queued, so what is left is processed here.
    Frame();
    Frame();
    std::set<EntityID> all;
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_TRUE(em.HaveRequestsCompleted(uint64_t(1000 + t)));
        for (EntityID e : ids[t])
        {
            all.insert(e);
            ASSERT_TRUE(em.HasComponent(e, BuiltId())) << e;
            ASSERT_TRUE(em.HasComponent(e, Id("Extra"))) << e;
            ASSERT_FALSE(em.HasComponent(e, Id("OtherThing"))) << e;
        }
    }
    // A set drops duplicates, so a size of 8 * 200 = 1600 proves that no two threads were given
    // the same id.
    EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
    EXPECT_EQ(recorders["Built"]->added, uint64_t(kThreads * kPerThread));
    // Nothing removes Extra, so the holder of each of the 1600 additions is still in use.
    EXPECT_EQ(liveParams.load(), kThreads * kPerThread);
}

TEST_F(PrefabQueue, LookupsResolveByTypeExtensionAndReportWhatIsMissing)
{
    // Only the addresses are compared, never the contents. The arrays are static because the
    // resources keep pointing at them until after the test body has returned.
    alignas(16) static const uint64_t spec[2] = {1, 2}, prefab[2] = {3, 4}, names[2] = {5, 6}, compiled[2] = {7, 8};
    // Resources are stored under lower-case names while the lookups below use mixed case, so
    // finding them shows that the case of the request does not matter.
    resources->Add("guest", "specdef")->data = reinterpret_cast<uint64_t>(spec);
    resources->Add("scenery\\bench", "prefab")->data = reinterpret_cast<uint64_t>(prefab);
    resources->Add("ridetypes", "enumnamer")->data = reinterpret_cast<uint64_t>(names);
    fStringA error;
    EXPECT_EQ(static_cast<const void*>(prefabs->FindSpecDef(fStringA("Guest"), &error)), spec);
    EXPECT_EQ(static_cast<const void*>(prefabs->FindPrefab(fStringA("Scenery\\Bench"), &error)), prefab);
    EXPECT_EQ(prefabs->FindEnumNamer(fStringA("RideTypes"), &error), names);
    EXPECT_STREQ(error.CStr(), "");

    struct Case
    {
        const void* (*find)(PrefabManager&, fStringA*);
        const char* message;
    };
    // "Guest" does exist, but as a specdef. Asking for it as a prefab or an enum namer must miss,
    // so a match on the name alone is not enough.
    const Case misses[] = {
        {[](PrefabManager& m, fStringA* e) -> const void* { return m.FindSpecDef(fStringA("Bench"), e); }, "SpecDef Bench not found."},
        {[](PrefabManager& m, fStringA* e) -> const void* { return m.FindPrefab(fStringA("Guest"), e); }, "Prefab Guest not found."},
        {[](PrefabManager& m, fStringA* e) -> const void* { return m.FindEnumNamer(fStringA("Guest"), e); }, "Resource not found."},
    };
    for (const Case& k : misses)
    {
        fStringA message;
        EXPECT_EQ(k.find(*prefabs, &message), nullptr);
        EXPECT_STREQ(message.CStr(), k.message);
        EXPECT_EQ(k.find(*prefabs, nullptr), nullptr);  // the error text may be absent
    }

    // A prefab compiled at run time hides a resource of the same name.
    prefabs->AddCompiledPrefab(fStringA("Scenery\\Bench"), reinterpret_cast<const Kestro::PrefabRes::Prefab*>(compiled));
    EXPECT_EQ(static_cast<const void*>(prefabs->FindPrefab(fStringA("Scenery\\Bench"), &error)), compiled);
}

TEST_F(PrefabQueue, GeneratedNamesCountFromOneAndNeverReset)
{
    EXPECT_STREQ(prefabs->GenerateEntityName(fStringA()).CStr(), "Prefab 1");
    EXPECT_STREQ(prefabs->GenerateEntityName(fStringA()).CStr(), "Prefab 2");
    EXPECT_STREQ(prefabs->GenerateEntityName(fStringA()).CStr(), "Prefab 3");
    // One counter serves both forms: a given name goes in front of the number but does not start a
    // count of its own, so the fourth call yields 4.
    EXPECT_STREQ(prefabs->GenerateEntityName(fStringA("Rides\\Carousel")).CStr(), "Prefab Rides\\Carousel 4");
}

TEST_F(PrefabQueue, AdditionUnderTheCreationsTokenIsMergedIntoTheCreation)
{
    em.Lock();
    em.RegisterPreassignedEntity(950);
    em.RegisterPreassignedEntity(951);
    em.Unlock();
    Queue(Request("merged", 61, 950));
    // Same entity and same token as the waiting creation, so this joins that request. The addition
    // for 951 carries token 63 against the creation's 62 and stays a request of its own; both
    // entities must end up alike.
    prefabs->QueueAddComponent(950, "Extra", new CountedParams(&liveParams), 61);
    Queue(Request("apart", 62, 951));
    prefabs->QueueAddComponent(951, "Extra", new CountedParams(&liveParams), 63);
    prefabs->ProcessQueuedRequests();
    EXPECT_FALSE(em.HaveRequestsCompleted(61));
    em.ProcessPendingRequests();
    for (uint64_t token : {61u, 62u, 63u})
        EXPECT_TRUE(em.HaveRequestsCompleted(token)) << token;
    for (EntityID e : {EntityID(950), EntityID(951)})
    {
        EXPECT_TRUE(em.HasComponent(e, BuiltId()));
        EXPECT_TRUE(em.HasComponent(e, Id("Extra")));
    }
}

TEST_F(PrefabQueue, RefusedCreationFreesTheBlockOfAnAdditionMergedIntoIt)
{
    // The prefab already has Built, so the merged request names it twice and is refused whole:
    // the merged block has no component behind it and must not stay in the parameter map.
    em.Lock();
    em.RegisterPreassignedEntity(960);
    em.Unlock();
    Queue(Request("twice", 71, 960));
    prefabs->QueueAddComponent(960, "Built", new CountedParams(&liveParams), 71);
    EXPECT_EQ(liveParams.load(), 1);
    prefabs->ProcessQueuedRequests();
    // Checked before the entity manager runs its step: the refusal is known at the hand-over, and
    // the block has to be released there.
    EXPECT_EQ(prefabs->ParameterHolderCount(960, BuiltId()), 0u);
    EXPECT_EQ(liveParams.load(), 0);
    em.ProcessPendingRequests();
    // Even the prefab's own Built is missing, because a refused request is dropped as a whole and
    // not reduced to its valid part.
    EXPECT_FALSE(em.HasComponent(960, BuiltId()));
    EXPECT_EQ(prefabs->ParameterHolderCount(960, BuiltId()), 0u);
}

TEST_F(PrefabQueue, ResourcePrefabTablesComeFromTheirModulesFlattenedWithItemsForTheirBases)
{
    // Resource images (origin 1) name the script module whose GetRoot gives their definition.
    static const Kestro::PrefabRes::PrefabScriptModule carouselModule{"Prefabs.Carousel"}, rideModule{"Prefabs.Ride"},
        brokenModule{"Prefabs.Broken"};
    // Compiles an empty definition to get a well-formed image, then marks it as a resource, so its
    // real definition has to come from the Lua module. The const is cast away only to set these
    // fields.
    auto resourceImage = [&](const char* name, const Kestro::PrefabRes::PrefabScriptModule* module) {
        std::string error;
        auto* image = const_cast<Kestro::PrefabRes::Prefab*>(CompileDefinition(Eval("{}"), name, &error));
        image->origin = 1;
        image->instanceCounted = 0;
        image->module = module;
        // Lower case to match how resources are stored; "Carousel" is added as "carousel".
        std::string lower = name;
        for (char& ch : lower)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        resources->Add(lower, "prefab")->data = reinterpret_cast<uint64_t>(image);
        return image;
    };
    const auto* carousel = resourceImage("Carousel", &carouselModule);
    const auto* ride = resourceImage("Ride", &rideModule);
    const auto* broken = resourceImage("Broken", &brokenModule);
    // Entries in package.preload let require find these modules without script files. Carousel
    // derives from Ride, while Broken names a base that does not exist and has a child that uses
    // Ride.
    ASSERT_EQ(Run(R"(
        package.preload["Prefabs.Carousel"] = function() return {GetRoot = function()
            return {Prefab = "Ride", Components = {Light = {level = 2}}} end} end
        package.preload["Prefabs.Ride"] = function() return {GetRoot = function()
            return {Components = {Mover = {speed = 1}}} end} end
        package.preload["Prefabs.Broken"] = function() return {GetRoot = function()
            return {Prefab = "Missing", Children = {c = {Prefab = "Ride"}}} end} end)"),
              "");
    fStringA error;
    EXPECT_TRUE(prefabs->GetPrefabTable(fStringA("Nothing"), &error).IsNil());
    EXPECT_STREQ(error.CStr(), "Prefab Nothing not found.");
    const uint64_t before = prefabs->PrefabItemCount();

    const LuaRef table = prefabs->GetPrefabTable(fStringA("Carousel"), &error);
    // Asking again returns the same Lua table, so the flattened result is kept rather than built
    // anew.
    EXPECT_EQ(prefabs->GetPrefabTable(fStringA("Carousel"), &error).Impl(), table.Impl());
    SetGlobal("t", table);
    // Flattening removes the link to the base, copies in its components and notes in
    // ComponentSources which prefab each inherited one came from.
    EXPECT_EQ(Run("assert(t.Prefab == nil and t.Components.Mover.speed == 1 and t.ComponentSources.Mover == 'Ride')"), "");
    // One item for Carousel and one for its base Ride, whose single use is the one Carousel holds.
    EXPECT_EQ(prefabs->PrefabItemCount(), before + 2);
    ASSERT_NE(prefabs->FindItem(ride), nullptr);
    EXPECT_EQ(prefabs->FindItem(ride)->uses, 1);
    // Releasing the derived prefab's last use releases its base as well.
    prefabs->AddPrefabUse(carousel);
    prefabs->ReleasePrefab(carousel);
    EXPECT_EQ(prefabs->PrefabItemCount(), before);

    // A definition whose flattening stops at a missing base: it has no table, the missing base is
    // left out, and the base it never reached gets an item of its own for its use; no other item
    // is counted in its place.
    const int32_t builtUses = prefabs->FindItem(builtPrefab)->uses;
    EXPECT_TRUE(prefabs->GetPrefabTable(fStringA("Broken"), &error).IsNil());
    ASSERT_NE(prefabs->FindItem(ride), nullptr);
    EXPECT_EQ(prefabs->FindItem(ride)->uses, 1);
    EXPECT_EQ(prefabs->FindItem(builtPrefab)->uses, builtUses);
    prefabs->AddPrefabUse(broken);
    prefabs->ReleasePrefab(broken);
    // Ride's only use came from Broken's child, so releasing Broken must let go of it even though
    // Broken never got a table.
    EXPECT_EQ(prefabs->FindItem(ride), nullptr);
    EXPECT_EQ(prefabs->PrefabItemCount(), before);
}

TEST_F(PrefabQueue, InstanceCountedPrefabGoesWithItsLastEntity)
{
    // A prefab compiled at run time (byte 0 clear) whose entities hold its item (byte 2 set).
    auto* image = static_cast<uint8_t*>(MemAllocAligned(16, sizeof(Kestro::PrefabRes::Prefab)));
    std::memset(image, 0, sizeof(Kestro::PrefabRes::Prefab));
    image[2] = 1;
    const auto* prefab = reinterpret_cast<const Kestro::PrefabRes::Prefab*>(image);
    prefabs->AddCompiledPrefab(fStringA("Balloon"), prefab);
    const uint64_t before = prefabs->PrefabItemCount();
    EntityCreateParams p = Request("a");
    p.prefab = prefab;
    const EntityID a = Queue(p);
    p = Request("b");
    p.prefab = prefab;
    const EntityID b = Queue(p);
    Frame();
    ASSERT_NE(prefabs->FindItem(prefab), nullptr);
    EXPECT_EQ(prefabs->FindItem(prefab)->uses, 2);
    // Destroyed one at a time, each with its own step, so the uses fall from 2 to 1 to 0 and the
    // prefab has to survive the first destruction.
    for (EntityID e : {a, b})
    {
        em.Lock();
        em.DestroyEntity(e);
        em.Unlock();
        em.ProcessPendingRequests();
    }
    EXPECT_EQ(prefabs->PrefabItemCount(), before);
    // The freed prefab is no longer found by its name.
    fStringA error;
    EXPECT_EQ(prefabs->FindPrefab(fStringA("Balloon"), &error), nullptr);
    EXPECT_STREQ(error.CStr(), "Prefab Balloon not found.");
}

TEST_F(PrefabQueue, OverlayIsTheScopeOfTheBuildAndListsRootPrefabs)
{
    FakeOverlay overlay;
    PrefabManager manager(&em, &messaging, &set, resources, &overlay, Kestro::LuaManager::MainStateHolder());
    manager.Start();
    EntityCreateParams p = Request("e");
    p.prefab = manager.CompileAnonymousPrefab(Eval("{Components = {Built = {}}}"), fStringA("Own"));
    manager.QueueCreateEntity(p);
    p.Release();
    manager.ProcessQueuedRequests();
    em.ProcessPendingRequests();
    // Exactly one install for one built creation: starting the manager, compiling and queueing do
    // not touch the scope.
    EXPECT_EQ(overlay.installed, 1);
    EXPECT_EQ(overlay.restored, 1);
    EXPECT_EQ(overlay.restoredWith, &overlay.previous);

    alignas(16) static const uint8_t compiled[16] = {};
    manager.AddCompiledPrefab(fStringA("Benchy"), reinterpret_cast<const Kestro::PrefabRes::Prefab*>(compiled));
    fArray<fStringA> names;
    // Prefabs compiled at run time come first, then the overlay's in the order visited. The filter
    // matches anywhere in the name, which lets BigBench in, and the specdef Benchmark is left out
    // by its type.
    manager.EnumerateRootPrefabs(fStringA("Bench"), names);
    ASSERT_EQ(names.Count(), 3u);
    EXPECT_STREQ(names[0].CStr(), "Benchy");
    EXPECT_STREQ(names[1].CStr(), "Bench");
    EXPECT_STREQ(names[2].CStr(), "BigBench");
    // Services are told apart by this id, so the prefab manager must not share the entity
    // manager's.
    EXPECT_NE(manager.GetServiceTypeId(), Entity::EntityManagerService::kServiceTypeId);
    manager.Shutdown();
}
