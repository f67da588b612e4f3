// The asset package components on a headless world over written packs: "assetpackage" becomes
// active once an entity's packs have loaded, entities with the same packs share a package,
// providers use their source's package, stream components take level-of-detail requests, and
// failures stop a batch with the component's message.
#include "PackTestSupport.h"

#include "core/entity/EntityWorldParts.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/AssetPackageLoader.h"
#include "kestro/src/core/streaming/AssetPackageProvider.h"
#include "kestro/src/core/streaming/AssetPackageStream.h"
#include "kestro/src/core/streaming/StreamLOD.h"

#include <string>
#include <vector>

using namespace Resource;

namespace
{
// Gives every entity it is added to the feature "name".
class NameManager final : public Entity::NativeComponentManager<NameManager, uint64_t>
{
public:
    static constexpr bool kHasOtherEntityRequirements = false;
    NameManager() : NativeComponentManager(fStringA("EntityName")) {}
    void Configure() override { AddProvidedFeature(GetRegistries()->features.FindOrRegister(fStringA("name")), false, 0); }
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    // Accepts every entity without reading the spec or keeping anything, so removal has nothing to
    // undo.
    bool AddComponentToEntity(const EntityID*, const uint64_t*, fStringA*) { return true; }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}
};

// The fixture is also the world the managers find: its overrides hand out the pack manager,
// context, entity manager and entity names. The manager pointers do not own anything; TearDown
// deletes the managers through the component set.
struct ComponentsTest : PackFixture, AssetPackageWorld
{
    std::unique_ptr<EntityWorldParts> parts;
    TransformManager* tm = nullptr;
    AssetPackageLoader* loader = nullptr;
    AssetPackageProvider* provider = nullptr;
    AssetPackageStream* streamer = nullptr;
    uint32_t nameId = 0, transformId = 0, loaderId = 0, providerId = 0, streamId = 0;
    ResourceContext* worldContext = nullptr;
    std::vector<std::string> errors;
    // The lookup lambda captures nothing, so it reaches the running fixture through this static
    // member.
    static ComponentsTest* s_current;

    ContentPackManager* GetContentPackManager() override { return packs; }
    ResourceContext* GetResourceContext() override { return worldContext; }
    Entity::EntityManagerImpl* GetEntityManager() override { return &parts->em; }
    // The name is built from the id alone, so it also works for ids that were never created, which
    // is why the expected messages can contain Entity0 or Entity78.
    fStringA GetEntityName(EntityID entity) override { return String::Format("Entity%llu", (unsigned long long)entity); }

    void SetUp() override
    {
        PackFixture::SetUp();
        // Trees has two level entries and rocks none; the stream test relies on those two to get
        // its two pairs.
        WritePack("trees", MakePack(1024, 0, {{"Textures_L0", 10, 0}, {"Models_L1", 10, 0}}));
        WritePack("rocks", MakePack(1024, 0));
        ContentPackWriter::StreamSpec spec;
        spec.groups.push_back({"Default", 64, {}});
        LoadBase({{"Trees", PackPath("trees")}, {"Rocks", PackPath("rocks")}}, &spec);
        StartStreaming();
        worldContext = new ResourceContext(1);
        s_current = this;
        // Whatever World is passed, the answer is the current fixture, so no real World object is
        // needed.
        SetAssetPackageWorldLookup([](World*) -> AssetPackageWorld* { return s_current; });

        parts = std::make_unique<EntityWorldParts>();
        parts->messaging.Init();
        parts->set.AddComponentManager(tm = new TransformManager());
        NameManager* names = new NameManager();
        parts->set.AddComponentManager(names);
        parts->set.AddComponentManager(loader = new AssetPackageLoader());
        parts->set.AddComponentManager(provider = new AssetPackageProvider());
        parts->set.AddComponentManager(streamer = new AssetPackageStream());
        Entity::ComponentManagerSetUpContext c;
        c.entityManager = &parts->em;
        c.messaging = &parts->messaging;
        // A failed set-up leaves this function here, with the ids below still 0.
        ASSERT_TRUE(parts->set.SetUp(c)) << parts->set.LastError().CStr();
        parts->em.OnManagersSetUp();
        transformId = tm->GetId();
        nameId = names->GetId();
        loaderId = loader->GetId();
        providerId = provider->GetId();
        streamId = streamer->GetId();
    }
    void TearDown() override
    {
        // Entities go first, while the managers holding their components still exist; then the
        // managers, then the parts that contain both sets. The lookup is cleared before the world
        // context is released, and the packs go last because packages refer to them.
        parts->em.Reset();
        parts->set.DeleteAll(parts->set.Present());
        parts.reset();
        SetAssetPackageWorldLookup(nullptr);
        Release(worldContext);
        PackFixture::TearDown();
    }

    // Makes an entity with a transform and a name, then the requested components. The id can be
    // used at once, but the tests process pending requests before they look for the components.
    EntityID Create(EntityID parent, const std::vector<Entity::ComponentAddRequest>& requests)
    {
        // A request carries only a pointer to its spec. Static storage keeps each transform spec
        // alive however long the request is pending, and holding it through unique_ptr keeps its
        // address fixed when the vector grows.
        static std::vector<std::unique_ptr<TransformSpec>> transforms;
        transforms.push_back(std::make_unique<TransformSpec>());
        transforms.back()->parent = parent;
        static const uint64_t nameSpec = 0;
        std::vector<Entity::ComponentAddRequest> all = {{transformId, transforms.back().get(), nullptr},
                                                        {nameId, &nameSpec, nullptr}};
        all.insert(all.end(), requests.begin(), requests.end());
        parts->em.Lock();
        const EntityID e = parts->em.CreateEntity();
        EXPECT_TRUE(parts->em.AddComponentsToEntity(e, all.data(), uint32_t(all.size()), Entity::kNoToken));
        parts->em.Unlock();
        return e;
    }
    // One world frame after the streaming frame: entity processing, then the loader's task.
    void WorldFrame()
    {
        Frame();
        parts->em.ProcessPendingRequests();
        // The loader's frame work is run by hand through the returned function and manager, since
        // the fixture has no world loop to call it.
        const WorldFrameTask task = loader->FrameTask();
        task.run(task.manager);
    }
    // Tests the loader's feature, not the component: an entity can have the loader component while
    // this is still false.
    bool Active(EntityID e) { return parts->em.GetActiveFeatures(e).Test(loader->FeatureId()); }
    bool Has(EntityID e, uint32_t component) { return parts->em.HasComponent(e, component); }
};
ComponentsTest* ComponentsTest::s_current = nullptr;

// Owns the name lists that spec points into. The pointers refer to this object's vectors, so it
// has to stay alive while spec is in use, and a copy would still point at the original's lists.
struct LoaderSpec
{
    std::vector<const char*> names;
    std::vector<const char*> more;
    AssetPackageLoaderSpec spec;
    LoaderSpec(std::vector<const char*> n, std::vector<const char*> m = {}) : names(std::move(n)), more(std::move(m))
    {
        spec = {names.data(), names.size(), more.data(), more.size()};
    }
};
} // namespace

TEST_F(ComponentsTest, AssetPackageBecomesActiveOnlyOnceAllPacksHaveLoaded)
{
    // One pack stands in each list, so the feature must wait for both lists and not just the
    // first.
    LoaderSpec both({"Trees"}, {"Rocks"});
    const EntityID e = Create(0, {{loaderId, &both.spec, nullptr}});
    WorldFrame();
    ASSERT_TRUE(Has(e, loaderId));
    EXPECT_FALSE(Active(e));
    EXPECT_TRUE(loader->IsPending(e));
    // The condition itself runs WorldFrame, so every poll also moves entity processing and the
    // loader's task forward, without which the feature could not become active.
    ASSERT_TRUE(FramesUntil([&] { WorldFrame(); return Active(e); }, "assetpackage active"));
    EXPECT_EQ(Pack("Trees")->GetLoadState(), 4u);
    EXPECT_EQ(Pack("Rocks")->GetLoadState(), 4u);
    EXPECT_FALSE(loader->IsPending(e));

    // With its packs loaded, a new entity's feature is active during the addition itself.
    LoaderSpec trees({"Trees"});
    const EntityID f = Create(0, {{loaderId, &trees.spec, nullptr}});
    // Only entity processing runs here, not the loader's frame task, so the feature has to be
    // switched on by the addition.
    parts->em.ProcessPendingRequests();
    EXPECT_TRUE(Active(f));
}

TEST_F(ComponentsTest, EntitiesWithTheSamePackListShareAPackage)
{
    // The two lists count as one ordered list: {Trees, Rocks} and {Trees} followed by {Rocks} are
    // the same key, while {Rocks, Trees} is another.
    LoaderSpec one({"Trees", "Rocks"}), two({"Trees"}, {"Rocks"}), reversed({"Rocks", "Trees"});
    const EntityID a = Create(0, {{loaderId, &one.spec, nullptr}});
    const EntityID b = Create(0, {{loaderId, &two.spec, nullptr}});
    const EntityID c = Create(0, {{loaderId, &reversed.spec, nullptr}});
    WorldFrame();
    // Checked first because the equality below would also hold if both lookups gave null.
    ASSERT_NE(loader->FindRegistered(a), nullptr);
    EXPECT_EQ(loader->FindRegistered(a), loader->FindRegistered(b));
    EXPECT_NE(loader->FindRegistered(a), loader->FindRegistered(c));
    EXPECT_EQ(loader->FindRegistered(a)->Context()->Slot(0), worldContext);
}

TEST_F(ComponentsTest, ProvidersUseTheirSourcesPackageAndOthersTheDefault)
{
    LoaderSpec trees({"Trees"});
    const EntityID parent = Create(0, {{loaderId, &trees.spec, nullptr}});
    // Source 0 makes the provider search the entity's ancestors, here finding the parent; a
    // nonzero source names the entity directly, wherever it is in the hierarchy.
    static const AssetPackageProviderSpec fromAncestor{0};
    const EntityID child = Create(parent, {{providerId, &fromAncestor, nullptr}});
    const EntityID loose = Create(0, {});
    const AssetPackageProviderSpec explicitSource{parent};
    const EntityID pointed = Create(0, {{providerId, &explicitSource, nullptr}});
    ASSERT_TRUE(FramesUntil([&] { WorldFrame(); return Has(child, providerId) && Has(pointed, providerId) && Active(parent); },
                            "providers added"));
    WorldFrame();
    EXPECT_EQ(provider->FindForEntity(child), loader->FindRegistered(parent));
    EXPECT_EQ(provider->FindForEntity(pointed), loader->FindRegistered(parent));
    // An entity without a provider gets the default package, which has no packs: its context has
    // one slot, the world's.
    AssetPackage* fallback = provider->FindForEntity(loose);
    EXPECT_EQ(fallback, provider->DefaultPackage());
    ASSERT_EQ(fallback->Context()->SlotCount(), 1u);
    EXPECT_EQ(fallback->Context()->Slot(0), worldContext);
}

TEST_F(ComponentsTest, AnUnknownPackFailsTheBatchAndEarlierEntitiesKeepTheirs)
{
    LoaderSpec good({"Rocks"}), bad({"Rocks", "Nowhere"}), later({"Trees"});
    const EntityID first = Create(0, {});
    const EntityID failing = Create(0, {});
    const EntityID after = Create(0, {});
    fStringA error;
    Entity::NativeAddBatch batch;
    batch.PushBack({first, &good.spec});
    batch.PushBack({failing, &bad.spec});
    batch.PushBack({after, &later.spec});
    // The batch as the entity manager hands it over.
    fLiteArray<uint8_t> accepted;
    // Called directly so that the per-entry result can be seen. There is one flag for each entry,
    // in batch order: the first is kept, the second fails on Nowhere, and the third is not tried,
    // giving 1, 0, 0.
    loader->AddComponentsToEntitiesPerEntry(batch, &error, accepted);
    EXPECT_STREQ(error.CStr(), "Unable to load asset package Nowhere");
    ASSERT_EQ(accepted.Count(), 3u);
    EXPECT_EQ((std::vector<int>{accepted[0], accepted[1], accepted[2]}), (std::vector<int>{1, 0, 0}));
    EXPECT_NE(loader->FindRegistered(first), nullptr);
    EXPECT_EQ(loader->FindRegistered(failing), nullptr);
    EXPECT_EQ(loader->FindRegistered(after), nullptr);
    // Trees is named only by the third entry, so a count of 0 shows that no request was left
    // behind for it.
    EXPECT_EQ(Pack("Trees")->RequestCount(), 0u) << "the failing entity's requests are dropped";

    // Clears the message of the first batch, so the text checked below must come from the second
    // call.
    error = fStringA();
    Entity::NativeAddBatch again;
    again.PushBack({first, &good.spec});
    // The entity kept its package from the failed batch. Registering it again is refused even
    // though the pack list is the same.
    EXPECT_FALSE(loader->AddComponentsToEntities(again, &error));
    EXPECT_STREQ(error.CStr(), "An asset package has already been registered for this entity");
}

TEST_F(ComponentsTest, ProviderFailuresNameTheEntities)
{
    const AssetPackageProviderSpec noLoader{0};
    fStringA error;
    Entity::NativeAddBatch batch;
    // Entity 77 has no ancestor with a loader, and the spec names no source. The message carries
    // the 0 from the search, not 77.
    batch.PushBack({EntityID(77), &noLoader});
    EXPECT_FALSE(provider->AddComponentsToEntities(batch, &error));
    EXPECT_STREQ(error.CStr(), "An AssetPackageLoader cannot be found on Entity0");

    LoaderSpec rocks({"Rocks"});
    const EntityID source = Create(0, {{loaderId, &rocks.spec, nullptr}});
    // Processes the pending loader component, so that the source has a registered package before a
    // provider asks for it.
    WorldFrame();
    const AssetPackageProviderSpec fromSource{source};
    Entity::NativeAddBatch twice;
    twice.PushBack({EntityID(78), &fromSource});
    // The first entry succeeds and the repeat fails the call, yet the first one's provider stays
    // in place, as the lookup below shows.
    twice.PushBack({EntityID(78), &fromSource});
    EXPECT_FALSE(provider->AddComponentsToEntities(twice, &error));
    EXPECT_STREQ(error.CStr(), "Entity Entity78 already has an AssetPackageProvider on it");
    EXPECT_EQ(provider->FindForEntity(78), loader->FindRegistered(source));
    fLiteArray<EntityID> gone;
    gone.PushBack(78);
    // Entity 78 was given to the provider directly and not through the entity manager, so the test
    // removes it by hand.
    provider->RemoveComponentFromEntities(gone);
}

TEST_F(ComponentsTest, StreamComponentsRequestTheLevelStreamsOfTheirPackage)
{
    LoaderSpec trees({"Trees"});
    const EntityID e = Create(0, {{loaderId, &trees.spec, nullptr}});
    ASSERT_TRUE(FramesUntil([&] { WorldFrame(); return Active(e); }, "loaded"));
    static const AssetPackageProviderSpec fromParent{0};
    static const AssetPackageStreamSpec table{0, 1.0f};
    // Added once the provider is there: the set takes the pairs of the package it finds then.
    const EntityID child = Create(e, {{providerId, &fromParent, nullptr}});
    ASSERT_TRUE(FramesUntil([&] { WorldFrame(); return Has(child, providerId); }, "provider"));
    WorldFrame();
    const Entity::ComponentAddRequest stream{streamId, &table, nullptr};
    parts->em.Lock();
    // Adds to an entity that already exists, which Create cannot do because it makes a new one
    // each time.
    ASSERT_TRUE(parts->em.AddComponentsToEntity(child, &stream, 1, Entity::kNoToken));
    parts->em.Unlock();
    WorldFrame();
    StreamLODSet* set = streamer->FindSet(child);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->PairCount(), 2u);
    EXPECT_FLOAT_EQ(set->Factor(), 1.0f);
    // Kept so that the priority can be read again after the set is gone. The stream's pack stays
    // loaded through the loader on the parent entity.
    Stream* l0 = set->Groups()[0].pairs[0].elements[0].request.GetStream();
    EXPECT_FLOAT_EQ(l0->GetPriority(), 1.0f);

    // A side entry added twice reports its error and still takes the new factor.
    const AssetPackageStreamSpec side{1, 0.5f}, sideAgain{1, 0.25f};
    fStringA error;
    Entity::NativeAddBatch batch;
    batch.PushBack({child + 100, &side});
    batch.PushBack({child + 100, &sideAgain});
    // A repeated entity does not fail the call here, unlike in the loader and the provider: the
    // result is true although the error text is filled, and the factor goes from 0.5 to 0.25.
    // Callers cannot take a message as a sign of failure.
    EXPECT_TRUE(streamer->AddComponentsToEntities(batch, &error));
    EXPECT_STREQ(error.CStr(), "This entity already has this component");
    EXPECT_FLOAT_EQ(streamer->FindSet(child + 100)->Factor(), 0.25f);
    fLiteArray<EntityID> gone;
    gone.PushBack(child + 100);
    gone.PushBack(child);
    streamer->RemoveComponentFromEntities(gone);
    EXPECT_EQ(streamer->FindSet(child), nullptr);
    EXPECT_EQ(streamer->TableCount(), 0u);
    // Makes the next read work the priority out again from the requests that remain, so it drops
    // from 1.0 to about 0.0145.
    l0->MarkPriorityDirty();
    EXPECT_NEAR(l0->GetPriority(), 0.0145f, 1e-6f) << "only the pack's own request is left";
}
