// Component manager base: specification features, refusals, handlers, activation; batch loops.
#include "core/entity/EntityTestSupport.h"
#include "core/world/MessagingTestSupport.h"
#include "kestro/src/core/entity/ComponentBatchLoops.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <gtest/gtest.h>

namespace
{
// Googletest builds a new fixture for each TEST_F, so feature ids start at 0 again and the fakes
// hold only what the current test made them record. The managers are locals of the test bodies and
// therefore die before these members, whose addresses they were given.
struct BaseFixture : ::testing::Test
{
    ComponentRegistries registries;
    FakeEntityManager entities;
    FakeSpecs specs;
    FakeScriptTable table;
    // The context carries bare pointers into the fixture. Messaging is left unset; a test that
    // connects handlers fills it in on its own copy.
    Entity::ComponentManagerSetUpContext Context()
    {
        Entity::ComponentManagerSetUpContext c;
        c.entityManager = &entities;
        c.specs = &specs;
        c.scriptTable = &table;
        return c;
    }
};

// Only the answer to IsLuaComponent differs from TestManager, so a different refusal text for the
// same batch can come from nothing else.
class LuaLikeManager final : public TestManager
{
public:
    using TestManager::TestManager;
    bool IsLuaComponent() const override { return true; }
};

// Counts its own deletions in an int owned by the test, which has to outlive the receiver. Invoke
// stays empty because the test posts no message.
class CountingReceiver final : public Messaging::MessageReceiver
{
public:
    explicit CountingReceiver(int* destroyed) : m_destroyed(destroyed) {}
    ~CountingReceiver() override { ++*m_destroyed; }
    void Invoke(const Messaging::MessageBatch&) override {}

private:
    int* m_destroyed;
};
} // namespace

TEST_F(BaseFixture, SpecificationFeaturesAccumulateWithConfiguredOnes)
{
    // Registered beforehand, so it holds id 0 and the specification's mention of it must find that
    // id instead of taking a new one.
    registries.features.Register("existing");
    static const char* provided[] = {"datastream", "existing"};
    static const char* required[] = {"cullingvolume", "both"};
    static const char* optional[] = {"both"};
    static const char* other[] = {"anchor", nullptr};
    // Each slot pairs a count with a name array, and the count must cover null entries too. As the
    // checks below show, slot 0 is provided, 1 required, 2 optional and 3 required on another
    // entity.
    Entity::SpecDefFeatures spec;
    spec.counts[0] = 2;
    spec.names[0] = provided;
    spec.counts[1] = 2;
    spec.names[1] = required;
    spec.counts[2] = 1;
    spec.names[2] = optional;
    spec.counts[3] = 2;
    spec.names[3] = other;
    specs.specs["Thing:specdef"] = spec;

    // The declaration names "existing" as well, which gives the merge a feature that comes from
    // both Configure and the specification.
    TestManager m("Thing", {.manual = {"existing"}}, nullptr);
    m.ConstructInWorld(3, &registries, Context());
    EXPECT_EQ(m.GetId(), 3);
    // Context() above is a temporary that dies with its statement, so a context pointer kept after
    // construction would dangle.
    EXPECT_FALSE(m.IsConfiguring());
    EXPECT_EQ(m.GetConstructionContext(), nullptr);
    EXPECT_EQ(specs.asked, (std::vector<std::string>{"Thing:specdef"}));
    EXPECT_EQ(table.count, 1);  // Construct released the reference it was given

    // A missing name gives -1, which the cast turns into 4294967295, so it can't pass for one of
    // the small ids expected below.
    auto id = [&](const char* n) { return uint32_t(registries.features.FindIdByName(n)); };
    // New names got the next ids in order of first sight; a null name counts as the empty name.
    EXPECT_EQ(id("existing"), 0u);
    // Ids follow the slot order: "datastream" takes 1, "existing" is found, "cullingvolume" takes
    // 2, "both" takes 3 and is found again in slot 2, then "anchor" takes 4 and the null name 5.
    EXPECT_EQ(id("datastream"), 1u);
    EXPECT_EQ(id("cullingvolume"), 2u);
    EXPECT_EQ(id("both"), 3u);
    EXPECT_EQ(id("anchor"), 4u);
    EXPECT_EQ(id(""), 5u);
    // "existing" was provided by Configure (activated manually) and stays so; "datastream" is new
    // and exclusive.
    EXPECT_TRUE(m.Provided().Test(id("existing")));
    EXPECT_TRUE(m.ActivatedManually().Test(id("existing")));
    EXPECT_TRUE(m.ProvidedExclusively().Test(id("datastream")));
    // Listed under both "Required" and "RequiredOptional": optional.
    EXPECT_TRUE(m.Optional().Test(id("both")));
    // Optional is an extra mark and does not take the feature off the required-before-add mask.
    EXPECT_TRUE(m.RequiredActiveBeforeAdd().Test(id("both")));
    EXPECT_FALSE(m.Optional().Test(id("cullingvolume")));
    EXPECT_TRUE(m.RequiredOnSameEntity().Test(id("cullingvolume")));
    EXPECT_TRUE(m.RequiredOnAnotherEntityTested().Test(id("anchor")));
    EXPECT_FALSE(m.RequiredOnSameEntity().Test(id("anchor")));
    // Required() spans both kinds of requirement: "anchor" is in it although the same-entity mask
    // lacks it.
    EXPECT_TRUE(m.Required().Test(id("anchor")));
}

TEST_F(BaseFixture, WrongSpecificationFormIsRefusedWithItsText)
{
    TestManager native("Native", {}, nullptr);
    LuaLikeManager script("Script", {}, nullptr);
    // Both batches stay empty, so the refusal depends on the form of the batch and not on an
    // entry.
    Entity::NativeAddBatch nativeBatch;
    Entity::ScriptAddBatch scriptBatch;
    // The four rows pair each manager with each form. A crossed pair gets the text that points at
    // the .specdef setting; a matching pair reaches the default refusal.
    struct Case
    {
        ComponentManagerBase* manager;
        bool nativeForm;
        const char* text;
    } cases[] = {
        {&native, false, "C++ component manager is trying to use Lua spec for component addition. Is it specifying "
                         "IsLuaComponent=true in its .specdef resource by mistake?"},
        {&script, true, "Lua component manager is trying to use C++ spec for component addition. Is it missing "
                        "IsLuaComponent=true from its .specdef resource?"},
        {&native, true, "unsupported"},
        {&script, false, "unsupported"},
    };
    for (const Case& c : cases)
    {
        // A new string for each row, so text left by the row before can't satisfy the comparison.
        fStringA error;
        // The batch's static type picks the overload, so both calls have to be written out.
        bool ok = c.nativeForm ? c.manager->AddComponentsToEntities(nativeBatch, &error)
                               : c.manager->AddComponentsToEntities(scriptBatch, &error);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(error.CStr(), c.text);
    }
}

TEST_F(BaseFixture, DescribeShowsNameNumberAndDebugCount)
{
    TestManager m("Transform", {}, nullptr);
    // The old text shows that Describe replaces the string and does not append to it.
    fStringA out("old text");
    m.Describe(out, 4);
    EXPECT_STREQ(out.CStr(), "Transform (4/0)");
}

TEST_F(BaseFixture, FeatureActivationIsReportedUnderTheEntityManagersLock)
{
    TestManager m("Thing", {}, nullptr);
    m.ConstructInWorld(2, &registries, Context());
    // Feature 5 is a bare number that was never registered: the report passes the id on as a
    // one-bit mask without a name lookup.
    m.ActivateFeatureForEntity(77, 5);
    ASSERT_EQ(entities.activations.size(), 1u);
    EXPECT_EQ(entities.activations[0].entity, 77u);
    EXPECT_EQ(entities.activations[0].component, 2);
    EXPECT_TRUE(entities.activations[0].features.Test(5));
    EXPECT_EQ(entities.activations[0].features.Count(), 1u);
    // The test never locks anything itself. The manager must take the lock around the report and,
    // as the equal counts show, let it go again.
    EXPECT_TRUE(entities.heldDuringReport);
    EXPECT_EQ(entities.locks, entities.unlocks);
}

TEST_F(BaseFixture, HandlersReplaceByTypeAndKindAndConnectToTheirQueues)
{
    PrivateMessageTypes types;
    Messaging::Manager messaging(nullptr, types.registry);
    messaging.Init();
    auto context = Context();
    context.messaging = &messaging;
    // Declared outside the inner block because receivers still add to it while the manager is torn
    // down.
    int destroyed = 0;
    {
        TestManager m("Thing", {}, nullptr);
        m.ConstructInWorld(0, &registries, context);
        // The manager owns the receiver from here on; the test keeps no pointer and deletes
        // nothing.
        m.RegisterMessageHandler(kMsg_TestMessage, new CountingReceiver(&destroyed), Messaging::ReceiverKind::Main);
        m.RegisterMessageHandler(kMsg_TestMessage, new CountingReceiver(&destroyed), Messaging::ReceiverKind::Main);
        EXPECT_EQ(destroyed, 1);  // the first receiver was replaced and released
        // Type and kind together form the key, so this one gets its own place beside the Main
        // receiver.
        m.RegisterMessageHandler(kMsg_TestMessage, new CountingReceiver(&destroyed), Messaging::ReceiverKind::Any);
        EXPECT_EQ(m.RegisteredHandlerCount(), 2u);

        m.ConnectMessageHandlers();
        m.ConnectMessageHandlers();  // connected handlers are not added twice
        Messaging::Queue& q = messaging.GetQueue(kMsg_TestMessage);
        EXPECT_EQ(q.ReceiverCount(Messaging::ReceiverKind::Main), 1u);
        EXPECT_EQ(q.ReceiverCount(Messaging::ReceiverKind::Any), 1u);
        EXPECT_EQ(m.ConnectedHandlerCount(), 2u);

        // Takes the receivers off their queues and releases them: one replaced earlier plus the
        // two still registered makes three.
        m.StopAndDisconnect();
        EXPECT_EQ(q.ReceiverCount(Messaging::ReceiverKind::Main), 0u);
        EXPECT_EQ(q.ReceiverCount(Messaging::ReceiverKind::Any), 0u);
        EXPECT_EQ(m.RegisteredHandlerCount(), 0u);
        EXPECT_EQ(destroyed, 3);
    }
    // The manager's destructor has run by now and must not release a receiver a second time.
    EXPECT_EQ(destroyed, 3);
}

namespace
{
// The addition test uses the value as a refusal switch (negative fails), the requirement test as a
// feature id.
struct Spec
{
    int32_t value;
};

// The template base walks the batch and calls the per-entry methods below on the derived type.
// They are not virtual, so their names and signatures must match what the base calls.
class BatchManager final : public Entity::NativeComponentManager<BatchManager, Spec>
{
public:
    static constexpr bool kHasOtherEntityRequirements = true;
    BatchManager() : NativeComponentManager(fStringA("Batch")) {}

    bool AddComponentToEntity(const EntityID* entity, const Spec* spec, fStringA* error)
    {
        // Recorded before the check, so a refused entity is in `attempted` but not in `added`;
        // comparing the two shows where the loop stopped.
        attempted.push_back(*entity);
        if (spec->value < 0)
        {
            error->AssignCString("negative value");
            return false;
        }
        added.push_back(*entity);
        return true;
    }
    void AddFeaturesRequiredOnOtherEntity(const EntityID* entity, const Spec* spec,
                                          Entity::OtherEntityRequirements* requirements)
    {
        FeatureMask f;
        // The cast makes a negative value huge, so specs that come this way must hold a valid
        // feature id.
        f.Set(uint32_t(spec->value));
        // The target is derived from the source, which lets the test tell entries apart: entity 1
        // requires something of entity 1001.
        requirements->PushBack({*entity + 1000, f});
    }
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}

    std::vector<EntityID> attempted, added;
};
} // namespace

TEST(NativeBatchLoops, AdditionStopsAtTheFirstFailure)
{
    BatchManager m;
    // The third value is negative, so entity 12 fails and entities 13 and 14 must never be tried.
    Spec specs[5] = {{1}, {2}, {-1}, {4}, {5}};
    Entity::NativeAddBatch batch;
    for (int i = 0; i < 5; ++i)
        batch.PushBack({EntityID(10 + i), &specs[i]});
    fStringA error;
    // Called through the base class, so the test goes through virtual dispatch into the template's
    // loop.
    ComponentManagerBase& base = m;
    EXPECT_FALSE(base.AddComponentsToEntities(batch, &error));
    EXPECT_EQ(m.added, (std::vector<EntityID>{10, 11}));
    EXPECT_EQ(m.attempted, (std::vector<EntityID>{10, 11, 12}));
    EXPECT_STREQ(error.CStr(), "negative value");

    // Per entry: the entries before the failure were added, the failing one and the rest were not.
    BatchManager perEntry;
    // Starts empty; the call itself must size it to one flag for each batch entry.
    fLiteArray<uint8_t> accepted;
    static_cast<ComponentManagerBase&>(perEntry).AddComponentsToEntitiesPerEntry(batch, &error, accepted);
    ASSERT_EQ(accepted.Count(), 5u);
    for (uint64_t i = 0; i < 5; ++i)
        EXPECT_EQ(accepted[i], i < 2 ? 1 : 0) << i;
    EXPECT_EQ(perEntry.added, (std::vector<EntityID>{10, 11}));

    // An empty batch succeeds without a per-entry call, so `attempted` keeps its three entries
    // from the first run.
    Entity::NativeAddBatch empty;
    EXPECT_TRUE(base.AddComponentsToEntities(empty, &error));
    EXPECT_EQ(m.attempted.size(), 3u);
    EXPECT_EQ(base.GetSpecSize(), int64_t(sizeof(Spec)));
}

// A manager requires of another entity only the wanted features its components provide: asking
// for one nothing there provides would hold the addition for ever.
TEST_F(BaseFixture, RequirementsOnAnotherEntityAskOnlyForWhatItsComponentsProvide)
{
    TestManager m("Requirer", {}, nullptr);
    m.ConstructInWorld(0, &registries, Context());
    // Wanted is {3, 7} and entity 20 provides {7, 9}, so only 7 may be asked for.
    FeatureMask wanted, both;
    wanted.Set(3);
    wanted.Set(7);
    both.Set(7);
    both.Set(9);
    entities.features[20] = both;
    entities.features[21].Set(11);
    Entity::OtherEntityRequirements list;
    // Entities 0 and 22 have no features in the fake and 21 provides only 11, so just the last of
    // the four adds a requirement.
    for (EntityID other : {EntityID(0), EntityID(21), EntityID(22), EntityID(20)})
        m.RequireWhereProvided(&list, other, wanted);
    // An empty wanted mask adds nothing, even for the entity that matched before.
    m.RequireWhereProvided(&list, 20, FeatureMask());
    std::vector<Entity::OtherEntityRequirement> got;
    for (const Entity::OtherEntityRequirement& r : list)
        got.push_back(r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].other, 20u);
    EXPECT_TRUE(got[0].features.Test(7));
    EXPECT_FALSE(got[0].features.Test(3) || got[0].features.Test(9));
    EXPECT_TRUE(entities.featuresAskedUnderLock);
}

TEST(NativeBatchLoops, FeatureRequirementsVisitEveryEntry)
{
    BatchManager m;
    Spec specs[3] = {{3}, {4}, {5}};
    Entity::OtherEntityRequirements lists[3];
    Entity::NativeFeatureBatch batch;
    // Each entry points at its own list, so a requirement written to the wrong entry shows up as a
    // wrong count.
    for (int i = 0; i < 3; ++i)
        batch.PushBack({EntityID(i + 1), &specs[i], &lists[i]});
    static_cast<ComponentManagerBase&>(m).AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(batch);
    for (int i = 0; i < 3; ++i)
    {
        std::vector<Entity::OtherEntityRequirement> got;
        for (const Entity::OtherEntityRequirement& r : lists[i])
            got.push_back(r);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].other, EntityID(i + 1001));
        EXPECT_TRUE(got[0].features.Test(uint32_t(specs[i].value)));
    }
}
