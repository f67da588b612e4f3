// Entity manager on a headless test world: queued additions across frames, removals, destroys of
// hierarchies, the five entity messages, completion tokens, refusals and interface lookups.
#include "core/entity/EntityTestSupport.h"
#include "core/entity/EntityWorldParts.h"
#include "core/tasks/TaskTestSupport.h"
#include "core/world/MessagingTestSupport.h"
#include "kestro/src/core/entity/ComponentBatchLoops.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/EntityMessages.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
using Decl = TestManager::Declaration;
using Entity::ComponentAddRequest;
using Entity::kNoToken;

// Puts a space before each id, which is why the expected lines read "Plain: 1 2".
std::string Ids(const fLiteArray<EntityID>& ids)
{
    std::string s;
    for (EntityID e : ids)
        s += " " + std::to_string(e);
    return s;
}

// Logs "add <name> <entities>" and "rem <name> <entities>"; refuses entities in `refuse`; the
// "on another entity" requirement names the entity in the native spec (an EntityID).
class RecordingManager : public TestManager
{
public:
    // The base gets a null log, so its phase lines such as "configure" and "init" stay out of the
    // frame log.
    RecordingManager(const char* name, Decl d, std::vector<std::string>* log)
        : TestManager(name, std::move(d), nullptr), m_log(log)
    {
    }
    void AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA*,
                                         fLiteArray<uint8_t>& accepted) override
    {
        Record(batch, accepted);
    }
    void AddComponentsToEntitiesPerEntry(const Entity::ScriptAddBatch& batch, fStringA*,
                                         fLiteArray<uint8_t>& accepted) override
    {
        Record(batch, accepted);
    }
    // Reads the spec as the address of an EntityID, so a Follower request must pass one that is
    // still valid when the batch is built.
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override
    {
        for (auto& r : batch)
            r.requirements->PushBack({*static_cast<const EntityID*>(r.spec), RequiredOnAnotherEntity()});
    }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override
    {
        if (quiet)
            return;
        std::string s = "rem " + std::string(GetName().CStr());
        for (EntityID e : entities)
            s += " " + std::to_string(e);
        m_log->push_back(s);
    }

    std::set<EntityID> refuse;
    bool quiet = false;  // no log lines (they allocate)

private:
    // A template because native and script batches are different types; only the count and the
    // entity of each entry are read, never the spec.
    template <typename Batch>
    void Record(const Batch& batch, fLiteArray<uint8_t>& accepted)
    {
        // The flags must be sized here, one for each entry, before they are written by index.
        accepted.Resize(batch.Count());
        // Gives the same answers as the logging path but builds no string, so the allocation test
        // doesn't count the recorder's own work.
        if (quiet)
        {
            for (uint64_t i = 0; i < batch.Count(); ++i)
                accepted[i] = refuse.count(batch[i].entity) ? 0 : 1;
            return;
        }
        // This line lists every entity handed over, refused ones included, while the "cadd"
        // message names only the accepted ones.
        std::string s = "add " + std::string(GetName().CStr());
        for (uint64_t i = 0; i < batch.Count(); ++i)
        {
            accepted[i] = refuse.count(batch[i].entity) ? 0 : 1;
            s += " " + std::to_string(batch[i].entity);
        }
        m_log->push_back(s);
    }
    std::vector<std::string>* m_log;
};

// A native manager on the generic batch loop: refuses the entities in `refuse` and keeps the
// entities it holds.
class EntityBatchManager final : public Entity::NativeComponentManager<EntityBatchManager, int>
{
public:
    // With false the base asks for no AddFeaturesRequiredOnOtherEntity, so this class doesn't
    // define one.
    static constexpr bool kHasOtherEntityRequirements = false;
    EntityBatchManager() : NativeComponentManager(fStringA("Batch")) {}
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    // Returning false ends the base's loop, so entities after the refused one never get here.
    bool AddComponentToEntity(const EntityID* entity, const int*, fStringA* error)
    {
        if (refuse.count(*entity))
        {
            error->AssignCString("refused");
            return false;
        }
        held.insert(*entity);
        return true;
    }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override
    {
        for (EntityID e : entities)
            held.erase(e);
    }
    std::set<EntityID> refuse, held;
};

// A new world for each test, so entity ids start at 1 and the expected strings can spell them out.
// The managers and the five message listeners write to one log, which makes the order between
// calls and messages visible.
struct TestWorld : ::testing::Test, EntityWorldParts
{
    std::vector<std::string> log;
    std::vector<Messaging::MessageReceiver*> receivers;
    bool quiet = false;
    uint64_t messages = 0;
    // Held as raw pointers for the tests' use; the set owns the managers once they are added and
    // deletes them in the destructor.
    TransformManager* tm = new TransformManager();
    RecordingManager* body;      // provides Body, activated manually
    RecordingManager* mesh;      // requires Body active before its add
    RecordingManager* follower;  // requires Body on another entity
    RecordingManager* plain;
    EntityBatchManager* batch;
    uint32_t tId, bodyId, meshId, followerId, plainId, batchId;

    // The order matters: messaging is initialised before managers and listeners use it, the set-up
    // runs before the entity manager is told of it, and the ids are read only after that.
    TestWorld()
    {
        messaging.Init();
        // The order of addition gives the ids: Transform 0, Body 1, Mesh 2 and so on. The messages
        // list components in that order too.
        set.AddComponentManager(tm);
        set.AddComponentManager(body = new RecordingManager("Body", {.manual = {"Body"}}, &log));
        set.AddComponentManager(mesh = new RecordingManager("Mesh", {.requires_ = {"Body"}}, &log));
        set.AddComponentManager(follower = new RecordingManager("Follower", {.onOther = {"Body"}}, &log));
        set.AddComponentManager(plain = new RecordingManager("Plain", {}, &log));
        set.AddComponentManager(batch = new EntityBatchManager());
        Entity::ComponentManagerSetUpContext c;
        c.entityManager = &em;
        c.messaging = &messaging;
        // EXPECT and not ASSERT, because googletest's ASSERT macros return from the function and
        // can't be used in a constructor.
        EXPECT_TRUE(set.SetUp(c));
        em.OnManagersSetUp();
        tId = tm->GetId();
        bodyId = body->GetId();
        meshId = mesh->GetId();
        followerId = follower->GetId();
        plainId = plain->GetId();
        batchId = batch->GetId();
        // The log tags: "crem" before components are removed, "chbr" after it, "edes" before
        // entities are destroyed, "cadd" after additions and "cact" after activation.
        Listen<ComponentsAboutToBeRemovedFromEntitiesMessage>([this](auto* m) { log.push_back("crem" + Records(*m->removalRecords)); });
        Listen<ComponentsHaveBeenRemovedFromEntitiesMessage>([this](auto* m) { log.push_back("chbr" + Records(*m->removalRecords)); });
        Listen<EntitiesAboutToBeDestroyedMessage>([this](auto* m) {
            std::string s = "edes";
            for (EntityID e : *m->destroyedEntities)
                s += " " + std::to_string(e);
            log.push_back(s);
        });
        Listen<ComponentsAddedToEntitiesMessage>([this](auto* m) { log.push_back("cadd" + Lists(*m->addedLists)); });
        // Shows the same activations twice: entities by component before the bar, components by
        // entity after it.
        Listen<ComponentsActivatedForEntitiesMessage>([this](auto* m) {
            log.push_back("cact" + Lists(*m->activatedLists) + " |" + Records(*m->activationRecords));
        });
    }
    ~TestWorld() override
    {
        // The entity manager lets go of its state first, while the managers still exist; they are
        // deleted last.
        em.Reset();
        for (auto*& r : receivers)
            r->Release();
        set.DeleteAll(set.Present());
    }

    // Quiet: managers and receivers log nothing; receivers only count the messages.
    void Quiet()
    {
        // The transform and batch managers write no log lines, so they need no switch.
        for (RecordingManager* m : {body, mesh, follower, plain})
            m->quiet = true;
        quiet = true;
    }

    template <typename M, typename F>
    void Listen(F f)
    {
        // AddReceiver below gets the address of the vector's element, so the elements must not
        // move. The reserve holds the five listeners; a ninth would make the vector grow and leave
        // the earlier addresses dangling.
        receivers.reserve(8);
        // The callable is captured by value because the parameter is gone by the time a message
        // arrives.
        receivers.push_back(Messaging::MakeReceiver([this, f](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
            {
                // Counted before the quiet check, so the allocation test can still see that
                // messages were sent.
                ++messages;
                if (!quiet)
                    f(static_cast<M*>(m));
            }
        }));
        messaging.GetQueue(messaging.FindType(M::kCode)->typeIndex).AddReceiver(&receivers.back(), Messaging::ReceiverKind::Main);
    }
    std::string Name(uint32_t c) const { return set.Manager(c)->GetName().CStr(); }
    std::string Lists(const fArray<ComponentEntityList>& lists) const
    {
        std::string s;
        // The index into the lists is the component id; components without entities are left out.
        for (uint32_t c = 0; c < lists.Count(); ++c)
            if (lists[c].entities.Count())
                s += " " + Name(c) + ":" + Ids(lists[c].entities);
        return s;
    }
    // Writes one entry for each entity, such as 2{Transform,Plain}; 1{} is a record with no
    // components.
    std::string Records(const fLiteArray<EntityComponentMask>& records) const
    {
        std::string s;
        for (auto& r : records)
        {
            s += " " + std::to_string(r.entity) + "{";
            std::string names;
            r.components.ForEachAscending([&](uint32_t c) { names += (names.empty() ? "" : ",") + Name(c); });
            s += names + "}";
        }
        return s;
    }

    // Creating, adding and removing are done here with the entity manager's lock held, while the
    // tests call DestroyEntity and the frame processing without it.
    bool Add(EntityID e, std::vector<ComponentAddRequest> requests, uint64_t token = kNoToken)
    {
        em.Lock();
        const bool ok = em.AddComponentsToEntity(e, requests.data(), uint32_t(requests.size()), token);
        em.Unlock();
        return ok;
    }
    bool Remove(EntityID e, std::vector<uint32_t> ids)
    {
        ComponentMask m;
        for (uint32_t c : ids)
            m.Set(c);
        em.Lock();
        const bool ok = em.AddRemoveComponentsRequest(e, m);
        em.Unlock();
        return ok;
    }
    EntityID Create()
    {
        em.Lock();
        const EntityID e = em.CreateEntity();
        em.Unlock();
        return e;
    }
    // Runs one processing and returns a copy of what it logged, so a later frame can't change a
    // result already taken. Lines written between frames are dropped.
    std::vector<std::string> Frame()
    {
        log.clear();
        em.ProcessPendingRequests();
        return log;
    }
    ComponentAddRequest Req(uint32_t c, const void* spec = nullptr) { return {c, spec, nullptr}; }
};

using Log = std::vector<std::string>;
} // namespace

TEST_F(TestWorld, AdditionsReachManagersOnlyInTheFrameProcessing)
{
    const EntityID e = Create();
    ASSERT_TRUE(Add(e, {Req(plainId)}, 7));
    // The entity counts as having the component from the request on, although its manager hears of
    // it only in the frame.
    EXPECT_TRUE(em.HasComponent(e, plainId));
    EXPECT_FALSE(em.HaveRequestsCompleted(7));
    EXPECT_TRUE(em.HaveRequestsCompleted(8));  // never used
    // Nothing waits for activation here, so the add, the added message and the activation message
    // all fall in one frame.
    EXPECT_EQ(Frame(), (Log{"add Plain 1", "cadd Plain: 1", "cact Plain: 1 | 1{Plain}"}));
    EXPECT_TRUE(em.HaveRequestsCompleted(7));
    EXPECT_EQ(em.InFlightCount(), 0u);
    EXPECT_EQ(Frame(), Log{});  // nothing queued: no messages
}

TEST_F(TestWorld, ManualActivationHoldsTheDependentAdditionAndTheToken)
{
    const EntityID e = Create();
    // Mesh is listed before the Body it requires: the order within a request doesn't decide the
    // order of the additions.
    ASSERT_TRUE(Add(e, {Req(meshId), Req(bodyId)}, 3));
    // Body is added but not yet active, so there is no "cact" line and Mesh stays queued.
    EXPECT_EQ(Frame(), (Log{"add Body 1", "cadd Body: 1"}));
    EXPECT_EQ(em.GetComponentInterface(e, 0), nullptr);
    EXPECT_FALSE(em.HaveRequestsCompleted(3));
    EXPECT_EQ(Frame(), Log{});
    body->ActivateFeatureForEntity(e, uint32_t(registries.features.FindIdByName("Body")));
    EXPECT_FALSE(em.HaveRequestsCompleted(3));  // Mesh still queued
    // The activation message waited for the entity's last pending component and now reports Body
    // and Mesh together, although Body was added two frames earlier.
    EXPECT_EQ(Frame(), (Log{"add Mesh 1", "cadd Mesh: 1", "cact Body: 1 Mesh: 1 | 1{Body,Mesh}"}));
    EXPECT_TRUE(em.HaveRequestsCompleted(3));
}

TEST_F(TestWorld, RequirementOnAnotherEntityWaitsForItsActivation)
{
    const EntityID a = Create();
    const EntityID b = Create();
    ASSERT_TRUE(Add(a, {Req(bodyId)}));
    // The spec is the address of the entity to follow, which RecordingManager turns into the
    // requirement.
    ASSERT_TRUE(Add(b, {Req(followerId, &a)}, 5));
    EXPECT_EQ(Frame(), (Log{"add Body 1", "cadd Body: 1"}));
    // Having Body is not enough: until Body is activated on the first entity, the follower stays
    // queued and no message is sent.
    EXPECT_EQ(Frame(), Log{});
    body->ActivateFeatureForEntity(a, uint32_t(registries.features.FindIdByName("Body")));
    const Log next = Frame();
    EXPECT_EQ(next[0], "add Follower 2");
    EXPECT_TRUE(em.HaveRequestsCompleted(5));
}

TEST_F(TestWorld, AddAndDestroyInOneFrameCancelEachOther)
{
    const EntityID e = Create();
    ASSERT_TRUE(Add(e, {Req(plainId), Req(bodyId)}, 9));
    ASSERT_TRUE(em.DestroyEntity(e));
    // No manager is called, as the additions never got that far. The entity still passes through
    // the removal and destroy messages, with an empty record.
    EXPECT_EQ(Frame(), (Log{"crem 1{}", "chbr 1{}", "edes 1"}));
    EXPECT_TRUE(em.HaveRequestsCompleted(9));
    EXPECT_FALSE(em.EntityExists(e));
    EXPECT_EQ(em.InFlightCount(), 0u);
    EXPECT_FALSE(em.DestroyEntity(e));
    EXPECT_FALSE(Add(e, {Req(plainId)}, 10));
    // A refused request must not leave its token open, or whoever waits for it would wait for
    // ever.
    EXPECT_TRUE(em.HaveRequestsCompleted(10));
}

TEST_F(TestWorld, ChildrenAreDestroyedBeforeParentsAndOnlyTheRootTransformIsRemoved)
{
    const EntityID p = Create(), c = Create(), g = Create();
    TransformSpec ps, cs, gs;
    cs.parent = p;
    gs.parent = c;
    ASSERT_TRUE(Add(p, {Req(tId, &ps), Req(plainId)}));
    Frame();
    ASSERT_TRUE(Add(c, {Req(tId, &cs), Req(plainId)}));
    Frame();
    ASSERT_TRUE(Add(g, {Req(tId, &gs)}));
    Frame();
    EXPECT_EQ(em.FindAncestorEntityProvidingFeature(g, 0, 0, 5), kNoEntity);
    ASSERT_TRUE(em.DestroyEntity(p));
    // Descendants come first (3, 2, 1). Only the root's record names Transform, because the
    // transforms below go with it; entity 2 therefore shows only Plain.
    EXPECT_EQ(Frame(), (Log{"crem 3{} 2{Plain} 1{Transform,Plain}", "rem Plain 2 1", "chbr 3{} 2{Plain} 1{Transform,Plain}",
                            "edes 3 2 1"}));
    for (EntityID e : {p, c, g})
    {
        EXPECT_FALSE(em.EntityExists(e));
        // The records of the descendants leave their transforms out, yet those must be gone as
        // well.
        EXPECT_EQ(tm->GetTransformIndex(e), kNoTransform);
    }
}

TEST_F(TestWorld, EntityMessagesFollowTheFrameOrder)
{
    const EntityID a = Create(), b = Create();
    ASSERT_TRUE(Add(a, {Req(plainId)}));
    Frame();
    // The entity has no Mesh, so the request is accepted but the record shows only Plain.
    ASSERT_TRUE(Remove(a, {plainId, meshId}));
    ASSERT_TRUE(em.DestroyEntity(b));
    const EntityID c = Create();
    ASSERT_TRUE(Add(c, {Req(plainId)}));
    // One frame works in this order: removals between their two messages, then the destroy
    // message, then the additions with theirs.
    EXPECT_EQ(Frame(), (Log{"crem 1{Plain} 2{}", "rem Plain 1", "chbr 1{Plain} 2{}", "edes 2", "add Plain 3",
                            "cadd Plain: 3", "cact Plain: 3 | 3{Plain}"}));
    EXPECT_FALSE(em.HasComponent(a, plainId));
}

TEST_F(TestWorld, RefusedEntitiesAreLeftOutOfTheAddedMessageAndTheirRecords)
{
    const EntityID x = Create(), y = Create();
    plain->refuse.insert(x);
    ASSERT_TRUE(Add(x, {Req(plainId)}, 1));
    ASSERT_TRUE(Add(y, {Req(plainId)}, 1));
    const Log frame = Frame();
    ASSERT_GE(frame.size(), 2u);
    // The first line is the manager's own and names both entities; the message must leave the
    // refused one out.
    EXPECT_EQ(frame[1], "cadd Plain: 2");
    // The component counted as present since the request, so the refusal has to take it back.
    EXPECT_FALSE(em.HasComponent(x, plainId));
    EXPECT_TRUE(em.HasComponent(y, plainId));
    // Both requests share the token: it is complete once each has an outcome, and a refusal is
    // one.
    EXPECT_TRUE(em.HaveRequestsCompleted(1));

    // A transform whose parent has none is refused the same way.
    const EntityID z = Create();
    TransformSpec orphan;
    // No entity has this id in the test, so the parent can't have a transform.
    orphan.parent = 4242;
    ASSERT_TRUE(Add(z, {Req(tId, &orphan)}, 2));
    // Nothing was added or activated: no message at all, and no activation record with an empty mask.
    EXPECT_EQ(Frame(), Log{});
    EXPECT_FALSE(em.HasComponent(z, tId));
    EXPECT_TRUE(em.HaveRequestsCompleted(2));
}

TEST_F(TestWorld, ABatchThatFailsPartWayKeepsTheEntriesItsManagerAdded)
{
    const EntityID a = Create(), b = Create(), c = Create(), d = Create();
    batch->refuse.insert(c);
    // All four requests carry one token, which therefore also shows whether the entity that was
    // never tried is accounted for.
    for (EntityID e : {a, b, c, d})
        ASSERT_TRUE(Add(e, {Req(batchId)}, 20));
    // The loop stops at c: a and b were added, c refused, d never handed over.
    EXPECT_EQ(Frame(), (Log{"cadd Batch: 1 2", "cact Batch: 1 2 | 1{Batch} 2{Batch}"}));
    EXPECT_EQ(batch->held, (std::set<EntityID>{a, b}));
    EXPECT_TRUE(em.HasComponent(a, batchId));
    EXPECT_TRUE(em.HasComponent(b, batchId));
    EXPECT_FALSE(em.HasComponent(c, batchId));
    EXPECT_FALSE(em.HasComponent(d, batchId));
    EXPECT_TRUE(em.HaveRequestsCompleted(20));

    // The added entries' removal reaches the manager; d can be asked for again.
    ASSERT_TRUE(Remove(a, {batchId}));
    // Accepted only because the failed batch took the component off d's record; otherwise this
    // would be refused as a second request.
    ASSERT_TRUE(Add(d, {Req(batchId)}));
    EXPECT_EQ(Frame(), (Log{"crem 1{Batch}", "chbr 1{Batch}", "cadd Batch: 4", "cact Batch: 4 | 4{Batch}"}));
    EXPECT_EQ(batch->held, (std::set<EntityID>{b, d}));
}

TEST_F(TestWorld, ASecondRequestForAComponentIsRefusedAndKeepsTheFirst)
{
    const EntityID e = Create();
    ASSERT_TRUE(Add(e, {Req(plainId)}));
    Frame();
    // Its manager would refuse it: the component the entity has must survive.
    plain->refuse.insert(e);
    EXPECT_FALSE(Add(e, {Req(plainId)}, 21));
    EXPECT_TRUE(em.HaveRequestsCompleted(21));
    EXPECT_EQ(Frame(), Log{});
    EXPECT_TRUE(em.HasComponent(e, plainId));

    // Requested and still pending, or twice in one request: refused the same way, nothing queued.
    const EntityID f = Create();
    ASSERT_TRUE(Add(f, {Req(bodyId)}, 22));
    // A request is taken whole or not at all: Body is already pending, so Mesh is not queued
    // either.
    EXPECT_FALSE(Add(f, {Req(meshId), Req(bodyId)}, 22));
    EXPECT_FALSE(Add(f, {Req(plainId), Req(plainId)}, 22));
    EXPECT_FALSE(em.HasComponent(f, meshId));
    EXPECT_FALSE(em.HasComponent(f, plainId));
    EXPECT_EQ(Frame(), (Log{"add Body 2", "cadd Body: 2"}));
    body->ActivateFeatureForEntity(f, uint32_t(registries.features.FindIdByName("Body")));
    EXPECT_EQ(Frame(), (Log{"cact Body: 2 | 2{Body}"}));
    // The two refused requests used this token as well and must not have added to what it waits
    // for.
    EXPECT_TRUE(em.HaveRequestsCompleted(22));

    // Once the removal has been processed the component may be requested again.
    ASSERT_TRUE(Remove(e, {plainId}));
    Frame();
    plain->refuse.clear();
    EXPECT_TRUE(Add(e, {Req(plainId)}));
    EXPECT_EQ(Frame()[0], "add Plain 1");
}

TEST_F(TestWorld, SteadyFramesAllocateNothing)
{
    Quiet();
    const uint32_t bodyFeature = uint32_t(registries.features.FindIdByName("Body"));
    ComponentMask plainMask;
    plainMask.Set(plainId);
    // Each frame: a holder whose Body is activated by hand, a mesh that waits for it, a follower
    // that waits for the holder, a plain entity that loses its component; last frame's entities
    // are destroyed (twice, to exercise the duplicate check). The calls below allocate nothing
    // themselves.
    EntityID previous[3] = {};
    auto frame = [&] {
        em.Lock();
        const EntityID holder = em.CreateEntity(), follower = em.CreateEntity(), plainOne = em.CreateEntity();
        // Plain arrays and direct calls, because the Add helper takes a vector, which would
        // allocate.
        const ComponentAddRequest holderParts[3] = {Req(bodyId), Req(meshId), Req(plainId)};
        const ComponentAddRequest followerParts[1] = {Req(followerId, &holder)};
        const ComponentAddRequest plainParts[1] = {Req(plainId)};
        // Token 30 covers the holder and its follower, so it stays open until Mesh and the
        // follower have been added in a later processing.
        em.AddComponentsToEntity(holder, holderParts, 3, 30);
        em.AddComponentsToEntity(follower, followerParts, 1, 30);
        em.AddComponentsToEntity(plainOne, plainParts, 1, 31);
        em.Unlock();
        em.ProcessPendingRequests();
        body->ActivateFeatureForEntity(holder, bodyFeature);
        em.Lock();
        em.AddRemoveComponentsRequest(plainOne, plainMask);
        em.Unlock();
        // In the first round these are zeros, which name no entity, so the calls are simply
        // refused.
        for (EntityID e : previous)
        {
            em.DestroyEntity(e);
            em.DestroyEntity(e);
        }
        em.ProcessPendingRequests();
        em.ProcessPendingRequests();
        previous[0] = holder;
        previous[1] = follower;
        previous[2] = plainOne;
    };
    // Warm-up: lets the containers grow to the size a round needs before the allocations are
    // counted.
    for (int i = 0; i < 8; ++i)
        frame();
    ASSERT_TRUE(em.HaveRequestsCompleted(30));
    ASSERT_TRUE(em.HaveRequestsCompleted(31));
    const uint64_t messagesBefore = messages;
    const uint64_t before = DefaultHeapAllocations();
    // Past the idle limit of 100 processings: storage used every frame is never given back.
    for (int i = 0; i < 48; ++i)
        frame();
    EXPECT_EQ(DefaultHeapAllocations(), before);
    // Every frame posted its messages: "cadd", "cact", "crem", "chbr" and "edes" at least.
    EXPECT_GE(messages - messagesBefore, 48u * 5);
    // The last round's three entities are left, since each round destroys those of the round
    // before.
    EXPECT_EQ(em.EntityCount(), 3u);
    EXPECT_EQ(em.InFlightCount(), 0u);
    EXPECT_TRUE(em.HaveRequestsCompleted(30));
}

TEST_F(TestWorld, RefusedManuallyActivatedComponentSettlesItsToken)
{
    const EntityID e = Create();
    body->refuse.insert(e);
    ASSERT_TRUE(Add(e, {Req(bodyId)}, 4));
    Frame();
    // A refused Body will never be activated, so its token must not wait for an activation.
    EXPECT_TRUE(em.HaveRequestsCompleted(4));
    EXPECT_EQ(em.InFlightCount(), 0u);
}

TEST_F(TestWorld, NativeAndScriptRequestsForOneComponentAreBothServed)
{
    const EntityID a = Create(), b = Create();
    // A made-up address that must never be read: RecordingManager looks only at the entity of an
    // entry.
    LuaSpecValue* script = reinterpret_cast<LuaSpecValue*>(uintptr_t(0x1000));
    ASSERT_TRUE(Add(a, {Req(plainId)}, 6));
    ComponentAddRequest scripted{plainId, nullptr, script};
    ASSERT_TRUE(Add(b, {scripted}, 6));
    const Log frame = Frame();
    // The two forms reach the manager as separate batches, native first, but share one added
    // message.
    EXPECT_EQ(frame[0], "add Plain 1");
    EXPECT_EQ(frame[1], "add Plain 2");
    EXPECT_EQ(frame[2], "cadd Plain: 1 2");
    EXPECT_TRUE(em.HaveRequestsCompleted(6));
}

TEST_F(TestWorld, RemovalBeforeManualActivationSettlesTheToken)
{
    const EntityID e = Create();
    ASSERT_TRUE(Add(e, {Req(bodyId)}, 11));
    Frame();
    EXPECT_FALSE(em.HaveRequestsCompleted(11));
    ASSERT_TRUE(Remove(e, {bodyId}));
    Frame();
    EXPECT_TRUE(em.HaveRequestsCompleted(11));
    // The settled token is dropped and not kept as finished, so the table doesn't grow with used
    // tokens.
    EXPECT_EQ(em.TokenCount(), 0u);
}

TEST_F(TestWorld, DestroyBeforeManualActivationSettlesTheToken)
{
    const EntityID e = Create();
    ASSERT_TRUE(Add(e, {Req(bodyId), Req(meshId)}, 13));
    Frame();
    ASSERT_TRUE(em.DestroyEntity(e));
    // Mesh was still queued behind the inactive Body, so it appears in no record and its manager
    // gets no removal.
    EXPECT_EQ(Frame(), (Log{"crem 1{Body}", "rem Body 1", "chbr 1{Body}", "edes 1"}));
    EXPECT_TRUE(em.HaveRequestsCompleted(13));
    EXPECT_EQ(em.InFlightCount(), 0u);
}

TEST_F(TestWorld, RequestsForMissingEntitiesOrUnknownComponentsAreRefused)
{
    const EntityID e = Create();
    EXPECT_FALSE(Add(999, {Req(plainId)}, 12));
    // No manager has id 200, and the valid Plain in the same request must not be queued either.
    EXPECT_FALSE(Add(e, {Req(plainId), Req(200)}, 12));
    EXPECT_FALSE(em.HasComponent(e, plainId));
    EXPECT_TRUE(em.HaveRequestsCompleted(12));
    EXPECT_FALSE(Remove(999, {plainId}));
    EXPECT_FALSE(em.DestroyEntity(999));
    EXPECT_EQ(Frame(), Log{});

    // Taken from the counter the entity manager uses too, so the id can't collide with one that
    // CreateEntity gives out.
    const EntityID preassigned = Entity::TakeNewEntityID(idCounter);
    em.Lock();
    EXPECT_TRUE(em.RegisterPreassignedEntity(preassigned));
    em.Unlock();
    ASSERT_TRUE(Add(preassigned, {Req(plainId)}));
    EXPECT_EQ(Frame()[0], "add Plain " + std::to_string(preassigned));
}

TEST_F(TestWorld, RemovingAParentTransformTakesItOffTheDescendantsRecords)
{
    const EntityID p = Create(), c = Create();
    TransformSpec ps, cs;
    cs.parent = p;
    ASSERT_TRUE(Add(p, {Req(tId, &ps)}));
    Frame();
    ASSERT_TRUE(Add(c, {Req(tId, &cs)}));
    Frame();
    ASSERT_TRUE(Remove(p, {tId}));
    Frame();
    // Only the parent's transform was named in the request. The child loses its own with it, and
    // its record must say so.
    EXPECT_FALSE(em.HasComponent(c, tId));
    EXPECT_EQ(tm->GetTransformIndex(c), kNoTransform);
    // The child can be given a transform again.
    ASSERT_TRUE(Add(c, {Req(tId, &ps)}));
    Frame();
    EXPECT_NE(tm->GetTransformIndex(c), kNoTransform);
}

TEST_F(TestWorld, AncestorSearchHonoursDistanceBounds)
{
    const EntityID p = Create(), c = Create();
    TransformSpec ps, cs;
    cs.parent = p;
    // Body is never activated in this test, so the search goes by what the components provide and
    // not by their activation.
    ASSERT_TRUE(Add(p, {Req(tId, &ps), Req(bodyId)}));
    Frame();
    ASSERT_TRUE(Add(c, {Req(tId, &cs), Req(bodyId)}));
    Frame();
    const uint32_t f = uint32_t(registries.features.FindIdByName("Body"));
    // Distance 0 is the entity itself and 1 its parent. With a lower bound of 2 nothing is left in
    // this chain of two.
    EXPECT_EQ(em.FindAncestorEntityProvidingFeature(c, f, 0, 3), c);
    EXPECT_EQ(em.FindAncestorEntityProvidingFeature(c, f, 1, 3), p);
    EXPECT_EQ(em.FindAncestorEntityProvidingFeature(c, f, 2, 3), kNoEntity);
    FeatureMask m;
    m.Set(f);
    // This search starts above the entity: c has Body itself, yet p is returned.
    EXPECT_EQ(em.FindAncestorWithFeatures(c, m), p);
}

namespace
{
// Both test objects report type 0, so a lookup for that type has two candidates on the same
// entity.
struct TestInterface final : Entity::ComponentInterface
{
    uint32_t GetInterfaceTypeId() const override { return 0; }
};
} // namespace

TEST_F(TestWorld, InterfaceLookupSkipsPendingActivationAndPrefersLowerIds)
{
    TestInterface bodyObject, plainObject;
    em.RegisterComponentInterface(body, &bodyObject);
    em.RegisterComponentInterface(plain, &plainObject);
    const EntityID e = Create();
    ASSERT_TRUE(Add(e, {Req(bodyId), Req(plainId)}));
    Frame();
    // Body has the lower id but is not active yet, so the lookup goes on to Plain.
    EXPECT_EQ(em.GetComponentInterface(e, 0), &plainObject);
    body->ActivateFeatureForEntity(e, uint32_t(registries.features.FindIdByName("Body")));
    Frame();
    // With both active the lower component id wins.
    EXPECT_EQ(em.GetComponentInterface(e, 0), &bodyObject);
    EXPECT_EQ(em.GetComponentInterface(e, 1), nullptr);
}

TEST(ComponentEntityListTest, StorageIsReleasedAfterTheIdleLimit)
{
    ComponentEntityList list;
    list.entities.PushBack(1);
    // The list holds an entity here, so this call doesn't count as idle.
    list.TrimIdle();
    list.entities.Resize(0);
    // Starts at 1 to make one call fewer than the limit: with 100 that is 99 calls that keep the
    // storage, and the next one frees it.
    for (uint32_t i = 1; i < ComponentEntityList::kDefaultIdleLimit; ++i)
        EXPECT_FALSE(list.TrimIdle());
    EXPECT_NE(list.entities.Capacity(), 0u);
    EXPECT_TRUE(list.TrimIdle());
    EXPECT_EQ(list.entities.Capacity(), 0u);
    EXPECT_EQ(list.idleCount, 0u);
}

TEST_F(TestWorld, StagesRunAsTasksOnTheirThreads)
{
    em.SetStageRunner(&Entity::RunStageAsTask, nullptr);
    const EntityID p = Create(), c = Create();
    TransformSpec ps, cs;
    cs.parent = p;
    ASSERT_TRUE(Add(p, {Req(tId, &ps), Req(bodyId), Req(meshId)}, 1));
    // Parent and child are requested in the same frame, so the parent's transform has to be added
    // before the child's.
    ASSERT_TRUE(Add(c, {Req(tId, &cs), Req(plainId)}, 1));
    Log first, second;
    RunAsMainTask(2, true, [&] {
        first = Frame();
        body->ActivateFeatureForEntity(p, uint32_t(registries.features.FindIdByName("Body")));
        second = Frame();
        ASSERT_TRUE(em.DestroyEntity(p));
        Frame();
    });
    // Entity 2 is complete and reported active. Entity 1 still waits for Body and Mesh, so even
    // its Transform is held back from the activation message.
    EXPECT_EQ(first, (Log{"add Body 1", "add Plain 2", "cadd Transform: 1 2 Body: 1 Plain: 2",
                           "cact Transform: 2 Plain: 2 | 2{Transform,Plain}"}));
    EXPECT_EQ(second, (Log{"add Mesh 1", "cadd Mesh: 1", "cact Transform: 1 Body: 1 Mesh: 1 | 1{Transform,Body,Mesh}"}));
    EXPECT_TRUE(em.HaveRequestsCompleted(1));
    // Only the parent was destroyed by name; its child went with it through the transform
    // hierarchy.
    EXPECT_EQ(em.EntityCount(), 0u);
}
