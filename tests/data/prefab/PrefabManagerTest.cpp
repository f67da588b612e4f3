// The prefab manager's queues over the built entity manager: phase order, tokens, replaced
// creations, component names, the parameter map and queueing from many threads.
#include "core/entity/EntityTestSupport.h"
#include "core/entity/EntityWorldParts.h"
#include "core/resource/ResourceTestSupport.h"
#include "core/world/MessagingTestSupport.h"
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
// Accepts every addition and remembers the blocks it was given.
class AcceptingManager final : public TestManager
{
public:
    explicit AcceptingManager(const char* name) : TestManager(name, {}, nullptr) {}
    void AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA*,
                                         fLiteArray<uint8_t>& accepted) override
    {
        accepted.Resize(batch.Count());
        std::lock_guard<std::mutex> hold(mutex);
        for (uint64_t i = 0; i < batch.Count(); ++i)
        {
            accepted[i] = 1;
            blocks.push_back(batch[i].spec);
        }
    }
    std::mutex mutex;
    std::vector<const void*> blocks;
};

class CountedValues final : public PropertyValues
{
public:
    explicit CountedValues(std::atomic<int>* live) : m_live(live) { ++*m_live; }
    ~CountedValues() override { --*m_live; }

private:
    std::atomic<int>* m_live;
};

class CountedParams final : public ComponentParams
{
public:
    explicit CountedParams(std::atomic<int>* live) : ComponentParams(MemAllocAligned(16, 32)), m_live(live) { ++*m_live; }
    ~CountedParams() override { --*m_live; }

private:
    std::atomic<int>* m_live;
};

// Stands in for the prefab builder: gives each creation the Built component with a block of its
// own, under the request's token, then completes the request.
class FakeBuilder final : public PrefabCreationBuilder
{
public:
    void BuildCreation(PrefabManager& manager, EntityID entity, const EntityCreateParams& request) override
    {
        built.push_back({entity, request.entityName.CStr()});
        if (onBuild)
            onBuild(entity);
        if (!request.descendantsOnly)
        {
            auto* params = new CountedParams(liveParams);
            fArray<ComponentAddEntry> list;
            list.PushBack(ComponentAddEntry{componentId, params->Block(), nullptr});
            merged.push_back(manager.MergePendingAddition(entity, request.token, list));
            fArray<Entity::ComponentAddRequest> adds;
            for (const ComponentAddEntry& e : list)
                adds.PushBack(Entity::ComponentAddRequest{e.componentId, e.block, e.scriptValue});
            manager.GetEntityManager()->AddComponentsToEntity(entity, adds.Data(), uint32_t(adds.Count()),
                                                              uint64_t(request.token));
            manager.RegisterParams(entity, componentId, params);
            manager.RecordInstance(entity, request.prefab);
            if (request.prefab)
            {
                if (!manager.FindItem(request.prefab))
                    manager.CreatePrefabItem(request.prefab, LuaRef(), request.prefabName);
                manager.AddPrefabUse(request.prefab);
            }
        }
        manager.CompleteRequest(request.token);
    }
    LuaRef LoadDefinitionTable(PrefabManager&, const Kestro::PrefabRes::Prefab*, fArray<fStringA>& baseNames) override
    {
        ++definitionLoads;
        for (const std::string& b : bases)
            baseNames.PushBack(fStringA(b.c_str()));
        bases.clear();  // only the first prefab asked for has bases
        return LuaRef();
    }
    std::vector<bool> merged;
    std::vector<std::string> bases;
    int definitionLoads = 0;
    struct Built
    {
        EntityID entity;
        std::string name;
    };
    std::vector<Built> built;
    std::function<void(EntityID)> onBuild;
    uint32_t componentId = 0;
    std::atomic<int>* liveParams = nullptr;
};

struct PrefabQueue : ::testing::Test, EntityWorldParts
{
    FakeProvider* resources = new FakeProvider();
    AcceptingManager* built = new AcceptingManager("Built");
    AcceptingManager* extra = new AcceptingManager("Extra");
    AcceptingManager* other = new AcceptingManager("OtherThing");
    std::atomic<int> liveParams{0};
    std::atomic<int> liveValues{0};
    FakeBuilder builder;
    PrefabManager* prefabs = nullptr;

    PrefabQueue()
    {
        messaging.Init();
        set.AddComponentManager(built);
        set.AddComponentManager(extra);
        set.AddComponentManager(other);
        Entity::ComponentManagerSetUpContext c;
        c.entityManager = &em;
        c.messaging = &messaging;
        EXPECT_TRUE(set.SetUp(c));
        em.OnManagersSetUp();
        builder.componentId = built->GetId();
        builder.liveParams = &liveParams;
        prefabs = new PrefabManager(&em, &messaging, &set, resources);
        prefabs->SetCreationBuilder(&builder);
        prefabs->Start();
    }
    ~PrefabQueue() override
    {
        prefabs->Shutdown();
        delete prefabs;
        Release(resources);
        em.Reset();
        set.DeleteAll(set.Present());
        EXPECT_EQ(liveParams.load(), 0);
        EXPECT_EQ(liveValues.load(), 0);
    }

    // One world frame's share: the queue's processing, then the entity manager's.
    void Frame()
    {
        prefabs->ProcessQueuedRequests();
        em.ProcessPendingRequests();
    }
    EntityCreateParams Request(const char* name, int64_t token = kNoRequestToken, EntityID id = kNoEntity)
    {
        EntityCreateParams p;
        p.entityName = name;
        p.token = token;
        p.preassignedId = id;
        return p;
    }
    EntityID Queue(EntityCreateParams p)
    {
        const EntityID id = prefabs->QueueCreateEntity(p);
        p.Release();
        return id;
    }
};
} // namespace

TEST_F(PrefabQueue, CreationIsBuiltOnlyWhenProcessedAndTokenWaitsForTheComponents)
{
    const EntityID e = Queue(Request("guest", 41));
    ASSERT_NE(e, kNoEntity);
    EXPECT_TRUE(em.EntityExists(e));
    EXPECT_FALSE(em.HasComponent(e, built->GetId()));
    EXPECT_FALSE(em.HaveRequestsCompleted(41));
    prefabs->ProcessQueuedRequests();
    ASSERT_EQ(builder.built.size(), 1u);
    EXPECT_EQ(builder.built[0].entity, e);
    EXPECT_EQ(builder.built[0].name, "guest");
    EXPECT_FALSE(em.HaveRequestsCompleted(41));  // the component is queued, not applied
    em.ProcessPendingRequests();
    EXPECT_TRUE(em.HaveRequestsCompleted(41));
    EXPECT_TRUE(em.HasComponent(e, built->GetId()));
}

TEST_F(PrefabQueue, DescendantsOnlyReturnsNoIdButTakesOne)
{
    EntityCreateParams p = Request("children");
    p.descendantsOnly = 1;
    const uint64_t before = em.EntityCount();
    EXPECT_EQ(Queue(p), kNoEntity);
    EXPECT_EQ(em.EntityCount(), before + 1);
    Frame();
    ASSERT_EQ(builder.built.size(), 1u);
    EXPECT_NE(builder.built[0].entity, kNoEntity);
}

TEST_F(PrefabQueue, ReplacedCreationCompletesItsTokenAndFreesItsValues)
{
    em.Lock();
    em.RegisterPreassignedEntity(900);
    em.Unlock();
    EntityCreateParams first = Request("first", 11, 900);
    first.propertyValues = new CountedValues(&liveValues);
    EntityCreateParams second = Request("second", 12, 900);
    second.propertyValues = new CountedValues(&liveValues);
    EXPECT_EQ(Queue(first), 900u);
    EXPECT_FALSE(em.HaveRequestsCompleted(11));
    EXPECT_EQ(Queue(second), 900u);
    // Only the second is built; the first no longer holds its token or its values.
    EXPECT_TRUE(em.HaveRequestsCompleted(11));
    EXPECT_EQ(liveValues.load(), 1);
    Frame();
    ASSERT_EQ(builder.built.size(), 1u);
    EXPECT_EQ(builder.built[0].name, "second");
    EXPECT_TRUE(em.HaveRequestsCompleted(12));
    EXPECT_EQ(liveValues.load(), 0);
}

TEST_F(PrefabQueue, ReplacingUnderTheSameTokenKeepsOneOutstandingRequest)
{
    Queue(Request("a", 5, 700));
    Queue(Request("b", 5, 700));
    EXPECT_FALSE(em.HaveRequestsCompleted(5));
    em.Lock();
    em.RegisterPreassignedEntity(700);
    em.Unlock();
    Frame();
    EXPECT_TRUE(em.HaveRequestsCompleted(5));
    EXPECT_EQ(builder.built.size(), 1u);
}

TEST_F(PrefabQueue, ComponentNamesMatchWithoutCaseButWhole)
{
    struct Case
    {
        const char* name;
        bool queued;
    };
    const Case cases[] = {{"Extra", true}, {"eXTRA", true}, {"Ext", false}, {"ExtraX", false}, {"Missing", false}, {"", false}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        const EntityID e = Queue(Request("e"));
        Frame();
        prefabs->QueueAddComponent(e, k.name, new CountedParams(&liveParams), kNoRequestToken);
        EXPECT_EQ(liveParams.load(), k.queued ? 2 : 1);  // a refused holder is destroyed at once
        Frame();
        EXPECT_EQ(em.HasComponent(e, extra->GetId()), k.queued);
        EXPECT_EQ(prefabs->ParameterHolderCount(e, extra->GetId()), k.queued ? 1u : 0u);
        prefabs->QueueRemoveComponent(e, k.name);
        prefabs->QueueRemoveComponent(e, "built");
        Frame();
        EXPECT_FALSE(em.HasComponent(e, extra->GetId()));
        EXPECT_FALSE(em.HasComponent(e, built->GetId()));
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
    EXPECT_EQ(liveParams.load(), 3);
    Frame();
    EXPECT_TRUE(em.HaveRequestsCompleted(21));
    EXPECT_FALSE(em.HasComponent(e, other->GetId()));
    EXPECT_EQ(liveParams.load(), 1);

    prefabs->QueueAddComponent(e, "OtherThing", new CountedParams(&liveParams), kNoRequestToken);
    Frame();
    ASSERT_TRUE(em.HasComponent(e, other->GetId()));
    EXPECT_EQ(prefabs->ParameterHolderCount(e, other->GetId()), 1u);
    EXPECT_EQ(liveParams.load(), 2);

    // A removal and a re-addition in one frame: the entity still has the component when the
    // addition is handed over, so it is refused and its block goes; the old one goes with the removal.
    prefabs->QueueRemoveComponent(e, "OtherThing");
    prefabs->QueueAddComponent(e, "OtherThing", new CountedParams(&liveParams), kNoRequestToken);
    Frame();
    EXPECT_FALSE(em.HasComponent(e, other->GetId()));
    EXPECT_EQ(prefabs->ParameterHolderCount(e, other->GetId()), 0u);
    EXPECT_EQ(liveParams.load(), 1);

    // Added again in a later frame, the new block is the pair's and lives until the next removal.
    prefabs->QueueAddComponent(e, "OtherThing", new CountedParams(&liveParams), kNoRequestToken);
    Frame();
    EXPECT_TRUE(em.HasComponent(e, other->GetId()));
    EXPECT_EQ(liveParams.load(), 2);
    prefabs->QueueRemoveComponent(e, "OtherThing");
    Frame();
    EXPECT_EQ(liveParams.load(), 1);
}

TEST_F(PrefabQueue, OneTokenOverSeveralAdditionsCountsOneRequestUntilProcessed)
{
    const EntityID e = Queue(Request("e"));
    Frame();
    prefabs->QueueAddComponent(e, "Extra", new CountedParams(&liveParams), 31);
    prefabs->QueueAddComponent(e, "OtherThing", new CountedParams(&liveParams), 31);
    EXPECT_FALSE(em.HaveRequestsCompleted(31));
    prefabs->ProcessQueuedRequests();
    EXPECT_FALSE(em.HaveRequestsCompleted(31));  // the two components are still to be applied
    em.ProcessPendingRequests();
    EXPECT_TRUE(em.HaveRequestsCompleted(31));
    EXPECT_TRUE(em.HasComponent(e, extra->GetId()));
    EXPECT_TRUE(em.HasComponent(e, other->GetId()));
}

TEST_F(PrefabQueue, RequestsQueuedDuringTheCreationPhase)
{
    EntityID inner = kNoEntity;
    EntityID outer = kNoEntity;
    builder.onBuild = [&](EntityID e) {
        if (e != outer)
            return;
        inner = Queue(Request("inner"));
        prefabs->QueueAddComponent(outer, "Extra", new CountedParams(&liveParams), kNoRequestToken);
    };
    outer = Queue(Request("outer"));
    Frame();
    ASSERT_EQ(builder.built.size(), 1u);  // the inner creation waits for the next run
    EXPECT_TRUE(em.HasComponent(outer, extra->GetId()));  // the addition went in this run
    Frame();
    ASSERT_EQ(builder.built.size(), 2u);
    EXPECT_EQ(builder.built[1].entity, inner);
}

TEST_F(PrefabQueue, DestroyedEntityLeavesTheInstanceMap)
{
    const EntityID e = Queue(Request("e"));
    Frame();
    EXPECT_TRUE(prefabs->HasInstance(e));
    em.Lock();
    em.DestroyEntity(e);
    em.Unlock();
    em.ProcessPendingRequests();
    EXPECT_FALSE(prefabs->HasInstance(e));
    EXPECT_EQ(liveParams.load(), 0);
}

TEST_F(PrefabQueue, ShutdownDiscardsPendingCreations)
{
    EntityCreateParams p = Request("never");
    p.propertyValues = new CountedValues(&liveValues);
    Queue(p);
    prefabs->Shutdown();
    EXPECT_EQ(liveValues.load(), 0);
    EXPECT_TRUE(builder.built.empty());
}

TEST_F(PrefabQueue, EightProducersWhileProcessingRuns)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    std::atomic<int> ready{0};
    std::atomic<bool> done{false};
    std::vector<std::vector<EntityID>> ids(kThreads);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i)
            {
                const EntityID e = Queue(Request("p", 1000 + t));
                prefabs->QueueAddComponent(e, "Extra", new CountedParams(&liveParams), 1000 + t);
                prefabs->QueueRemoveComponent(e, "OtherThing");  // never added: changes nothing
                ids[t].push_back(e);
            }
        });
    std::thread processor([&] {
        while (!done.load())
            Frame();
    });
    for (std::thread& p : producers)
        p.join();
    done = true;
    processor.join();
    Frame();
    Frame();
    std::set<EntityID> all;
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_TRUE(em.HaveRequestsCompleted(uint64_t(1000 + t)));
        for (EntityID e : ids[t])
        {
            all.insert(e);
            ASSERT_TRUE(em.HasComponent(e, built->GetId())) << e;
            ASSERT_TRUE(em.HasComponent(e, extra->GetId())) << e;
            ASSERT_FALSE(em.HasComponent(e, other->GetId())) << e;
        }
    }
    EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
    EXPECT_EQ(builder.built.size(), size_t(kThreads * kPerThread));
    EXPECT_EQ(liveParams.load(), 2 * kThreads * kPerThread);
}

TEST_F(PrefabQueue, LookupsResolveByTypeExtensionAndReportWhatIsMissing)
{
    alignas(16) static const uint64_t spec[2] = {1, 2}, prefab[2] = {3, 4}, names[2] = {5, 6}, compiled[2] = {7, 8};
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
    EXPECT_STREQ(prefabs->GenerateEntityName(fStringA("Rides\\Carousel")).CStr(), "Prefab Rides\\Carousel 4");
}

TEST_F(PrefabQueue, AdditionUnderTheCreationsTokenIsMergedIntoTheCreation)
{
    em.Lock();
    em.RegisterPreassignedEntity(950);
    em.RegisterPreassignedEntity(951);
    em.Unlock();
    Queue(Request("merged", 61, 950));
    prefabs->QueueAddComponent(950, "Extra", new CountedParams(&liveParams), 61);
    Queue(Request("apart", 62, 951));
    prefabs->QueueAddComponent(951, "Extra", new CountedParams(&liveParams), 63);
    prefabs->ProcessQueuedRequests();
    ASSERT_EQ(builder.merged.size(), 2u);
    EXPECT_TRUE(builder.merged[0]);
    EXPECT_FALSE(builder.merged[1]);  // another token: handed over by the addition phase
    EXPECT_FALSE(em.HaveRequestsCompleted(61));
    em.ProcessPendingRequests();
    for (uint64_t token : {61u, 62u, 63u})
        EXPECT_TRUE(em.HaveRequestsCompleted(token)) << token;
    for (EntityID e : {EntityID(950), EntityID(951)})
    {
        EXPECT_TRUE(em.HasComponent(e, built->GetId()));
        EXPECT_TRUE(em.HasComponent(e, extra->GetId()));
    }
}

TEST_F(PrefabQueue, PrefabTableMakesOneItemWithItsBasePrefabs)
{
    alignas(16) static const uint8_t carousel[16] = {1}, ride[16] = {1};
    resources->Add("carousel", "prefab")->data = reinterpret_cast<uint64_t>(carousel);
    resources->Add("ride", "prefab")->data = reinterpret_cast<uint64_t>(ride);
    builder.bases = {"Ride", "Missing"};
    fStringA error;
    EXPECT_TRUE(prefabs->GetPrefabTable(fStringA("Nothing"), &error).IsNil());
    EXPECT_STREQ(error.CStr(), "Prefab Nothing not found.");
    EXPECT_EQ(prefabs->PrefabItemCount(), 0u);

    prefabs->GetPrefabTable(fStringA("Carousel"), &error);
    prefabs->GetPrefabTable(fStringA("Carousel"), &error);
    EXPECT_EQ(builder.definitionLoads, 2);  // the carousel's, then its base's
    EXPECT_EQ(prefabs->PrefabItemCount(), 2u);
    const auto* rideItem = prefabs->FindItem(reinterpret_cast<const Kestro::PrefabRes::Prefab*>(ride));
    ASSERT_NE(rideItem, nullptr);
    EXPECT_EQ(rideItem->uses, 1);
    // Releasing the derived prefab's last use releases its base as well.
    prefabs->AddPrefabUse(reinterpret_cast<const Kestro::PrefabRes::Prefab*>(carousel));
    prefabs->ReleasePrefab(reinterpret_cast<const Kestro::PrefabRes::Prefab*>(carousel));
    EXPECT_EQ(prefabs->PrefabItemCount(), 0u);
}

TEST_F(PrefabQueue, InstanceCountedPrefabGoesWithItsLastEntity)
{
    // A prefab compiled at run time (byte 0 clear) whose entities hold its item (byte 2 set).
    auto* image = static_cast<uint8_t*>(MemAllocAligned(16, 32));
    std::memset(image, 0, 32);
    image[2] = 1;
    const auto* prefab = reinterpret_cast<const Kestro::PrefabRes::Prefab*>(image);
    prefabs->AddCompiledPrefab(fStringA("Balloon"), prefab);
    EntityCreateParams p = Request("a");
    p.prefab = prefab;
    const EntityID a = Queue(p);
    p = Request("b");
    p.prefab = prefab;
    const EntityID b = Queue(p);
    Frame();
    ASSERT_NE(prefabs->FindItem(prefab), nullptr);
    EXPECT_EQ(prefabs->FindItem(prefab)->uses, 2);
    for (EntityID e : {a, b})
    {
        em.Lock();
        em.DestroyEntity(e);
        em.Unlock();
        em.ProcessPendingRequests();
    }
    EXPECT_EQ(prefabs->PrefabItemCount(), 0u);
    // The freed prefab is no longer found by its name.
    fStringA error;
    EXPECT_EQ(prefabs->FindPrefab(fStringA("Balloon"), &error), nullptr);
    EXPECT_STREQ(error.CStr(), "Prefab Balloon not found.");
}

namespace
{
class FakeOverlay final : public ContentOverlayContext
{
public:
    void EnumerateResources(ContentOverlayVisitor& visitor) override
    {
        visitor.VisitResource("prefab", "Bench");
        visitor.VisitResource("prefab", "Scenery/Lamp");
        visitor.VisitResource("specdef", "Benchmark");
        visitor.VisitResource("prefab", "BigBench");
    }
    void* InstallAsCurrentScope(LuaStateHolder*) override
    {
        ++installed;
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
};
} // namespace

TEST_F(PrefabQueue, OverlayIsTheScopeOfTheBuildAndListsRootPrefabs)
{
    FakeOverlay overlay;
    PrefabManager manager(&em, &messaging, &set, resources, &overlay);
    FakeBuilder local;
    local.componentId = built->GetId();
    local.liveParams = &liveParams;
    manager.SetCreationBuilder(&local);
    manager.Start();
    int builtInScope = -1;
    local.onBuild = [&](EntityID) { builtInScope = overlay.installed - overlay.restored; };
    EntityCreateParams p = Request("e");
    manager.QueueCreateEntity(p);
    p.Release();
    manager.ProcessQueuedRequests();
    em.ProcessPendingRequests();
    EXPECT_EQ(builtInScope, 1);
    EXPECT_EQ(overlay.restored, 1);
    EXPECT_EQ(overlay.restoredWith, &overlay.previous);

    alignas(16) static const uint8_t compiled[16] = {};
    manager.AddCompiledPrefab(fStringA("Benchy"), reinterpret_cast<const Kestro::PrefabRes::Prefab*>(compiled));
    fArray<fStringA> names;
    manager.EnumerateRootPrefabs(fStringA("Bench"), names);
    ASSERT_EQ(names.Count(), 3u);
    EXPECT_STREQ(names[0].CStr(), "Benchy");
    EXPECT_STREQ(names[1].CStr(), "Bench");
    EXPECT_STREQ(names[2].CStr(), "BigBench");
    EXPECT_NE(manager.GetServiceTypeId(), Entity::EntityManagerService::kServiceTypeId);
    manager.Shutdown();
}
