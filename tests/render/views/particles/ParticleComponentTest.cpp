// The Particle component's refusals and the ParticleTrigger component's timers and source
// events, over a render table of the scene graph's test world; the triggers' posts are recorded.
#include "render/particles/component/ParticleComponentManager.h"
#include "render/particles/component/ParticleTriggerComponentManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"
#include "tests/core/entity/EntityTestSupport.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// A post as the fixture saw it. In these tests kind 1 starts an effect, 2 stops it and 8 carries a
// rate multiplier; value is the payload's first float, or 0 without one, and time is the fixture's
// clock.
struct TriggerPost
{
    EntityID entity;
    uint32_t kind;
    float value;
    float time;
};

// A source entity's symbol source: subscriptions and listeners recorded, stream values set here.
class FakeSymbolSource final : public ParticleSymbolSource
{
public:
    void AddListener(ParticleTriggerSource* l) override { listener = l; }
    // The listener is cleared only if it is the one registered, but the call is counted either
    // way, so a removal that comes too early or twice shows in removals.
    void RemoveListener(ParticleTriggerSource* l) override
    {
        if (listener == l)
            listener = nullptr;
        ++removals;
    }
    // Event texts pile up in order, while parameters keeps just those of the latest subscription.
    void Subscribe(const ParticleSourceSymbol& s, ParticleTriggerSource*, const float p[4]) override
    {
        subscribed.push_back(s.event.GetText());
        parameters = {p[0], p[1], p[2], p[3]};
    }
    void Unsubscribe(const ParticleSourceSymbol& s, ParticleTriggerSource*) override { unsubscribed.push_back(s.event.GetText()); }
    float StreamValue(uint64_t) const override { return rate; }

    ParticleTriggerSource* listener = nullptr;
    std::vector<std::string> subscribed, unsubscribed;
    std::vector<float> parameters;
    float rate = 0.0f;
    uint32_t removals = 0;
};

class ParticleComponents : public ::testing::Test
{
protected:
    // The symbol table comes first because the parts created after it work with symbols, and the
    // render table needs the world's transforms before the triggers can be bound to it.
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        world = std::make_unique<SceneGraphTestWorld>();
        table = std::make_unique<RenderComponentTable>();
        table->Attach(&world->messaging, &world->transforms);
        triggers = std::make_unique<ParticleTriggerComponentManager>();
        triggers->Bind(nullptr, table.get(), &NameOf, &SourceOf, this);
        triggers->SetPoster(&Record, this);
    }
    // The teardown runs opposite to the set-up: the triggers let go of the render table, the table
    // of the world, and the symbol table is released last.
    void TearDown() override
    {
        triggers.reset();
        table.reset();
        world.reset();
        SymbolTable::ReleaseGlobal();
    }

    // An entity with a transform and a row of the render table, as its Particle component leaves it.
    void WithRow(EntityID e)
    {
        // The transform must exist first, since the row is added with the index looked up from it.
        world->AddTransform(e);
        table->AddEntity(e, world->transforms.GetTransformIndex(e));
    }
    void Run(float seconds, float step)
    {
        // The small tolerance keeps rounding in the summed time from adding a step: 6 s in steps
        // of 0.25 s gives 24 updates, not 25.
        for (float t = 0.0f; t + 1e-4f < seconds; t += step)
        {
            // The clock moves before the update, so a post carries the time at the end of the step
            // in which it was made.
            clock += step;
            triggers->Update(step);
        }
    }
    // Entity 7 alone is called "Lamp". The error text for entity 9 and the default effect name of
    // entity 7 both come from here.
    static fStringA NameOf(EntityID e, void*) { return fStringA(e == 7 ? "Lamp" : "Other"); }
    // Whatever entity is asked for, the answer is the fixture's one fake source, so each
    // subscription ends up in the same record.
    static ParticleSymbolSource* SourceOf(EntityID, void* self) { return &static_cast<ParticleComponents*>(self)->source; }
    static void Record(void* self, EntityID e, uint32_t kind, const void* payload, uint32_t bytes)
    {
        auto* t = static_cast<ParticleComponents*>(self);
        // A post without a payload, or with fewer than four bytes, is recorded with the value 0.
        // The copy avoids assuming that the payload is aligned for a float.
        float v = 0.0f;
        if (payload && bytes >= 4)
            std::memcpy(&v, payload, 4);
        t->posts.push_back({e, kind, v, t->clock});
    }
    ParticleSourceSymbol Symbol(const SymbolHandle& event, const char* name, uint64_t value = 1)
    {
        ParticleSourceSymbol s;
        s.event = event;
        s.name = SymbolHandle(name);
        s.value = value;
        return s;
    }

    std::unique_ptr<SceneGraphTestWorld> world;
    std::unique_ptr<RenderComponentTable> table;
    std::unique_ptr<ParticleTriggerComponentManager> triggers;
    FakeSymbolSource source;
    std::vector<TriggerPost> posts;
    float clock = 0.0f;
};
} // namespace

TEST_F(ParticleComponents, AnEffectThatDoesNotResolveAddsNoRowAndAMissingComponentGetsNoMessage)
{
    SceneGraphBackend backend;
    ParticleComponentManager particles;
    particles.AttachRender(table.get(), &backend, &world->messaging);
    // The entity gets a transform but no row, so a row count of 0 after the failed add shows that
    // the refusal left nothing behind.
    world->AddTransform(3);
    fStringA error;
    EXPECT_FALSE(particles.AddComponent(3, "NoSuchEffect", &error));
    EXPECT_NE(std::string(error.CStr()).find("NoSuchEffect"), std::string::npos) << error.CStr();
    EXPECT_FALSE(particles.HasComponent(3));
    EXPECT_EQ(table->RowCount(), 0u);
    EXPECT_EQ(particles.CreateParameterUpdate(3, 1), nullptr);
    EXPECT_FALSE(particles.PostParameterUpdate(3, 1));
    // Removing an entity the manager never added leaves the table alone.
    WithRow(4);
    fLiteArray<EntityID> gone;
    // Entity 3 was refused and entity 4 got its row straight from the fixture, so neither belongs
    // to this manager.
    gone.PushBack(3);
    gone.PushBack(4);
    particles.RemoveComponentFromEntities(gone);
    EXPECT_EQ(table->RowCount(), 1u);
}

// Timers: a delay fires once; a delay with an interval repeats, an overshooting step keeping its
// remainder; two timers expiring in one frame both fire, the one moved into the freed slot too.
TEST_F(ParticleComponents, TimersStartTheirEffects)
{
    // An entity needs a render row before a trigger can be added to it. Entity 9 gets none and is
    // refused below, with its name in the error.
    for (EntityID e : {1, 2, 3, 4})
        WithRow(e);
    fStringA error;
    ASSERT_TRUE(triggers->AddComponent(1, ParticleTriggerSpec{0.5f, 0.0f, 0, nullptr}, &error));
    // A delay of 1 s and an interval of 2 s give starts at 1, 3 and 5 s within the six seconds
    // run. With one start from each of the other three timers, that makes the six expected.
    ASSERT_TRUE(triggers->AddComponent(2, ParticleTriggerSpec{1.0f, 2.0f, 0, nullptr}, &error));
    ASSERT_TRUE(triggers->AddComponent(3, ParticleTriggerSpec{0.25f, 0.0f, 0, nullptr}, &error));
    ASSERT_TRUE(triggers->AddComponent(4, ParticleTriggerSpec{0.25f, 0.0f, 0, nullptr}, &error));
    EXPECT_FALSE(triggers->AddComponent(9, ParticleTriggerSpec{0.0f, 0.0f, 0, nullptr}, &error));
    EXPECT_NE(std::string(error.CStr()).find("No RenderTransformID available for Entity Other"), std::string::npos);
    Run(6.0f, 0.25f);
    std::vector<std::pair<EntityID, float>> starts;
    for (const TriggerPost& p : posts)
    {
        EXPECT_EQ(p.kind, 1u);
        starts.push_back({p.entity, p.time});
    }
    ASSERT_EQ(starts.size(), 6u);
    // The order of two timers that expire in the same step is left open, so the check uses the
    // sum: among entities 1 to 4, two different ones add up to 7 only as 3 and 4.
    EXPECT_EQ(starts[0].first + starts[1].first, 7u) << "3 and 4 in one frame";
    EXPECT_NEAR(starts[0].second, 0.25f, 1e-3f);
    EXPECT_NEAR(starts[1].second, 0.25f, 1e-3f);
    EXPECT_EQ(starts[2].first, 1u);
    EXPECT_NEAR(starts[2].second, 0.5f, 1e-3f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(starts[3 + i].first, 2u);
        EXPECT_NEAR(starts[3 + i].second, 1.0f + 2.0f * float(i), 1e-3f);
    }
    // Steps of 0.7 s over an interval of 2 s: the start due at 3.4 comes at 3.5, 0.1 s late, and
    // the next is due 2 s after 3.4, so it comes at 5.6 (not at 6.3, 2 s after 3.5).
    posts.clear();
    clock = 0.0f;
    // A fresh manager starts with no timers of its own. The fixture's manager is not updated
    // meanwhile, so the posts recorded here come from this one.
    auto repeating = std::make_unique<ParticleTriggerComponentManager>();
    repeating->Bind(nullptr, table.get(), &NameOf, &SourceOf, this);
    repeating->SetPoster(&Record, this);
    ASSERT_TRUE(repeating->AddComponent(2, ParticleTriggerSpec{1.0f, 2.0f, 0, nullptr}, &error));
    // Eight steps of 0.7 s end at 5.6 s, the time of the last expected start.
    for (int i = 0; i < 8; ++i)
    {
        clock += 0.7f;
        repeating->Update(0.7f);
    }
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_NEAR(posts[0].time, 1.4f, 1e-4f);
    EXPECT_NEAR(posts[1].time, 3.5f, 1e-4f);
    EXPECT_NEAR(posts[2].time, 5.6f, 1e-4f);
    fLiteArray<EntityID> gone;
    gone.PushBack(2);
    repeating->RemoveComponentFromEntities(gone);
    // A repeating timer does not run out by itself, so removing the component has to take it away.
    EXPECT_EQ(repeating->TimerCount(), 0u);
}

// A source entity's events start and stop the entities they name; its rate stream drives the
// rate multiplier every frame; the last removal unsubscribes from the source.
TEST_F(ParticleComponents, SourceEventsStartStopAndSteerTheNamedEffects)
{
    WithRow(7);
    WithRow(8);
    fStringA error;
    ASSERT_TRUE(triggers->AddComponent(7, ParticleTriggerSpec{0.0f, 0.0f, 50, nullptr}, &error));  // its own name, "Lamp"
    // Entity 8 is found under the given name "Jets", not under its own. Both components name
    // source entity 50, so they share one source object and one listener.
    ASSERT_TRUE(triggers->AddComponent(8, ParticleTriggerSpec{0.0f, 0.0f, 50, "Jets"}, &error));
    EXPECT_EQ(triggers->SourceCount(), 1u);
    ASSERT_NE(source.listener, nullptr);
    // This reference points to an object the trigger manager keeps for the source. It ends with
    // the last component removed below, after which the test checks the fake and the manager
    // instead.
    ParticleTriggerSource& s = *source.listener;
    // Of these five symbols, the enable and toggle events that name a known effect are subscribed.
    // A rate symbol is followed as a stream instead, and the unrelated event is dropped.
    s.OnSymbolAdded(Symbol(ParticleTriggerComponentManager::EnableSymbol(), "Lamp"));
    s.OnSymbolAdded(Symbol(ParticleTriggerComponentManager::ToggleSymbol(), "Jets"));
    s.OnSymbolAdded(Symbol(ParticleTriggerComponentManager::RateSymbol(), "Jets", 77));
    s.OnSymbolAdded(Symbol(ParticleTriggerComponentManager::RateSymbol(), "Nobody", 78));
    s.OnSymbolAdded(Symbol(SymbolHandle("Footstep"), "Lamp"));
    EXPECT_EQ(source.subscribed, (std::vector<std::string>{"VFXEnable", "VFXToggle"}));
    EXPECT_EQ(source.parameters, (std::vector<float>{0.0f, 0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(s.StreamCount(), 1u) << "a stream whose name has no entity is not followed";

    s.OnTrigger(Symbol(ParticleTriggerComponentManager::EnableSymbol(), "Lamp"), 0.0f);
    s.OnTrigger(Symbol(ParticleTriggerComponentManager::DisableSymbol(), "Lamp"), 0.0f);
    // A toggle maps to the same two kinds as the trigger events: on posts 1 and off posts 2. The
    // last call sends a toggle symbol down the trigger path and must post nothing, which leaves
    // four posts.
    s.OnToggle(Symbol(ParticleTriggerComponentManager::ToggleSymbol(), "Jets"), true);
    s.OnToggle(Symbol(ParticleTriggerComponentManager::ToggleSymbol(), "Jets"), false);
    s.OnTrigger(Symbol(ParticleTriggerComponentManager::ToggleSymbol(), "Jets"), 0.0f);  // not a trigger event
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].entity, 7u);
    EXPECT_EQ(posts[0].kind, 1u);
    EXPECT_EQ(posts[1].kind, 2u);
    EXPECT_EQ(posts[2].entity, 8u);
    EXPECT_EQ(posts[2].kind, 1u);
    EXPECT_EQ(posts[3].kind, 2u);
    posts.clear();
    // The rate stays the same over both updates and is still posted twice, so the multiplier is
    // sent per frame and not on change. 0.25 is exact in binary, which allows the plain
    // comparison.
    source.rate = 0.25f;
    triggers->Update(0.1f);
    triggers->Update(0.1f);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].entity, 8u);
    EXPECT_EQ(posts[1].kind, 8u);
    EXPECT_EQ(posts[1].value, 0.25f);

    fLiteArray<EntityID> gone;
    // Entity 8 is the last one named "Jets", so its stream goes, but entity 7 still uses the
    // source and the listener has to stay registered.
    gone.PushBack(8);
    triggers->RemoveComponentFromEntities(gone);
    EXPECT_EQ(s.StreamCount(), 0u) << "the name's last entity took its stream with it";
    EXPECT_EQ(source.removals, 0u);
    fLiteArray<EntityID> last;
    last.PushBack(7);
    triggers->RemoveComponentFromEntities(last);
    EXPECT_EQ(source.removals, 1u);
    EXPECT_EQ(source.listener, nullptr);
    EXPECT_EQ(triggers->SourceCount(), 0u);
}

// A Particle component waits for its entity's bounding volume and symbol source only where the
// entity has them; a trigger asks its source entity for its data streams where it provides them.
TEST(ParticleComponentFeatures, ComponentsAskForTheFeaturesTheyReadBeforeTheyAreAdded)
{
    // This test has no fixture, so it creates the global symbol table itself. The inner block ends
    // the managers and registries before the table is released.
    SymbolTable::CreateGlobal();
    {
        ComponentRegistries registries;
        FakeEntityManager entities;
        Entity::ComponentManagerSetUpContext context;
        context.entityManager = &entities;
        ParticleComponentManager particles;
        particles.ConstructInWorld(1, &registries, context);
        ParticleTriggerComponentManager triggers;
        triggers.ConstructInWorld(2, &registries, context);
        // Features are looked up by name after both managers are constructed, so the test does not
        // depend on the ids they were given.
        auto id = [&](const char* n) { return uint32_t(registries.features.FindIdByName(n)); };
        for (const char* name : {"boundingvolume", "symbolsource"})
        {
            // Optional and required before the add go together here: an entity without the feature
            // can still take the component, and one that has it must have it active first.
            EXPECT_TRUE(particles.Optional().Test(id(name))) << name;
            EXPECT_TRUE(particles.RequiredActiveBeforeAdd().Test(id(name))) << name;
            EXPECT_FALSE(particles.RequiredOnAnotherEntity().Test(id(name))) << name;
        }
        EXPECT_FALSE(particles.Optional().Test(id("transform"))) << "the transform stays a hard requirement";
        EXPECT_TRUE(triggers.RequiredOnAnotherEntity().Test(id("datastream")));
        EXPECT_FALSE(triggers.RequiredOnSameEntity().Test(id("datastream")));
        EXPECT_TRUE(triggers.RequiredOnSameEntity().Test(id("particle")));

        // Three cases follow: source 40 provides data streams, source 41 has only the symbol
        // source, and the third trigger is a plain timer with source 0.
        entities.features[40].Set(id("datastream"));
        entities.features[41].Set(id("symbolsource"));
        const ParticleTriggerSpec specs[3] = {{0, 0, 40, nullptr}, {0, 0, 41, nullptr}, {1, 0, 0, nullptr}};
        // The batch holds plain pointers to the specs and to one result list per entity, so both
        // arrays have to outlive the call that fills the lists.
        Entity::OtherEntityRequirements lists[3];
        Entity::NativeFeatureBatch batch;
        for (int i = 0; i < 3; ++i)
            batch.PushBack({EntityID(10 + i), &specs[i], &lists[i]});
        triggers.AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(batch);
        std::vector<Entity::OtherEntityRequirement> got;
        for (auto& list : lists)
            for (const Entity::OtherEntityRequirement& r : list)
                got.push_back(r);
        ASSERT_EQ(got.size(), 1u) << "only the source that provides data streams is asked";
        // The request names the source entity 40, not entity 10, which receives the trigger.
        EXPECT_EQ(got[0].other, 40u);
        EXPECT_TRUE(got[0].features.Test(id("datastream")));
    }
    SymbolTable::ReleaseGlobal();
}
