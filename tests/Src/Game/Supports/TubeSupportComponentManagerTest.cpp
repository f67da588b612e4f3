// The SupportSet and TubeSupport managers with a real transform manager and messaging: sets load
// from their resource or refuse, tube supports wait for their set, moves arrive through transform
// subset 5 and rebuild in the next frame task, changed volumes rebuild what they cover, and
// handlers on many threads all reach the frame task.
#include "Src/Game/Supports/SupportSetComponentManager.h"
#include "Src/Game/Supports/TubeSupportComponentManager.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "simulation/spatial/SpatialVolumeChangedMessage.h"
#include "tests/Src/Game/Supports/SupportTestFixtures.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Game::Supports;

namespace
{
class ParkSetSource final : public SupportSetSource
{
public:
    ParkSetSource() { Place(SupportTest::ColumnOnlySet()); SupportTest::AddParkLikeBones(bones); }
    void Place(const SupportSetContentWriter::Set& s)
    {
        placed = std::make_unique<SupportTest::PlacedSupportImage>(SupportSetContentWriter::Write(s));
    }
    const SupportSetRecord* FindSupportSetData(EntityID, const char* name) override
    {
        return loaded && name && std::string(name) == "SupportTube_01" ? &placed->Record() : nullptr;
    }
    const Game::TrackLib::TrackModelBones* Bones() override { return &bones; }

    std::unique_ptr<SupportTest::PlacedSupportImage> placed;
    SupportTest::FakeBones bones;
    bool loaded = true;
};

class RecordingServices final : public TubeSupportServices
{
public:
    explicit RecordingServices(TransformManager& t) : transforms(t) {}
    float RayCastTerrain(const fVector3& o, const fVector3& d, float length) const override
    {
        return ground.RayCastTerrain(o, d, length);
    }
    bool CapsuleHitsShapes(const fVector3& a, const fVector3& b, float r, uint32_t mask) const override
    {
        return ground.CapsuleHitsShapes(a, b, r, mask);
    }
    EntityID QueueCreateEntity(const char* prefab) override
    {
        if (refuseQueue)
            return kNoEntity;
        queued.push_back(prefab);
        return EntityID(900 + queued.size());
    }
    bool WorldTransform(EntityID entity, fTransformQ& out) override
    {
        if (transforms.GetTransformIndex(entity) == kNoTransform)
            return false;
        out = transforms.GetWorldTransform(entity);
        return true;
    }
    void AddSubsetFlags(EntityID entity, uint64_t bits) override { transforms.AddSubsetFlags(transforms.GetTransformIndex(entity), bits); }
    void ClearSubsetFlags(EntityID entity, uint64_t bits) override
    {
        transforms.ClearSubsetFlags(transforms.GetTransformIndex(entity), bits);
    }
    void RequestTransformSubset() override { transforms.RequestSubset(TubeSupportComponentManager::kTransformSubset); }
    void MarkTransformDirty(EntityID entity) override { markedDirty.push_back(entity); }

    TransformManager& transforms;
    std::vector<EntityID> markedDirty;
    SupportTest::FakeWorld ground;
    std::vector<std::string> queued;
    bool refuseQueue = false;
};

const fQuaternion kAlongX(0.0f, 0.70710677f, 0.0f, 0.70710677f);
// The park set's footer height (its "Top" bone) and clearance: a foot stands this far above ground.
constexpr float kFootLift = 0.5f;

struct SupportWorld
{
    SupportWorld()
    {
        messaging.Init();
        context.messaging = &messaging;
        for (ComponentManagerBase* m : Managers())
        {
            m->ConstructInWorld(int32_t(registries.components.FindOrRegister(m->GetName().CStr())), &registries, context);
            m->Configure();
        }
        sets.SetSource(&source);
        tubes.SetServices(&services, &sets);
        for (ComponentManagerBase* m : Managers())
        {
            m->Init(nullptr, nullptr, nullptr);
            m->ConnectMessageHandlers();
        }
    }
    ~SupportWorld()
    {
        for (ComponentManagerBase* m : Managers())
            m->Shutdown();
        for (ComponentManagerBase* m : Managers())
            m->StopAndDisconnect();
    }
    std::vector<ComponentManagerBase*> Managers() { return {&transforms, &sets, &tubes}; }

    // The requirement step, then the set's entity made with its component, as the entity manager
    // does once the prefab queue runs.
    std::vector<Entity::OtherEntityRequirement> Require(EntityID e, const TubeSupportSpec& spec)
    {
        Entity::OtherEntityRequirements list;
        Entity::NativeFeatureBatch batch;
        batch.PushBack({e, &spec, &list});
        tubes.AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(batch);
        std::vector<Entity::OtherEntityRequirement> out;
        for (const Entity::OtherEntityRequirement& r : list)
            out.push_back(r);
        return out;
    }
    bool AddSet(EntityID setEntity, fStringA* error = nullptr)
    {
        const SupportSetSpec spec{"SupportTube_01"};
        Entity::NativeAddBatch batch;
        batch.PushBack({setEntity, &spec});
        return sets.AddComponentsToEntities(batch, error);
    }
    bool AddTube(EntityID e, float x, float y, float z, fStringA* error = nullptr)
    {
        TransformSpec t;
        t.orientation = kAlongX;
        t.position = fVector3(x, y, z, 0.0f);
        transforms.AddComponentToEntity(e, t, nullptr);
        const TubeSupportSpec spec{"SupportTube_01", {0.0f, 0.0f, 0.0f}};
        Entity::NativeAddBatch batch;
        batch.PushBack({e, &spec});
        return tubes.AddComponentsToEntities(batch, error);
    }
    // Loads the set and adds supports along x (20 m apart, 10 m up) from entity 1.
    void Standing(int count)
    {
        const TubeSupportSpec spec{"SupportTube_01", {0.0f, 0.0f, 0.0f}};
        const auto required = Require(1, spec);
        ASSERT_EQ(required.size(), 1u);
        ASSERT_TRUE(AddSet(required[0].other));
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(AddTube(EntityID(1 + i), 20.0f * float(i), 10.0f, 0.0f));
        tubes.Update();  // asks for next frame's subset-5 walk
        Frame();         // which reports the new transforms once
    }
    // The engine's frame around the support task: transforms, their messages, then the task.
    void Frame()
    {
        transforms.UpdateBroadphase();
        transforms.UpdateSubset(TubeSupportComponentManager::kTransformSubset);
        messaging.GetQueue(messaging.FindType(TransformSubsetMessage::kCode)->typeIndex).DeliverImmediately();
        messaging.GetQueue(messaging.FindType(SpatialVolumeChangedMessage::kCode)->typeIndex).DeliverImmediately();
        tubes.Update();
    }
    float Foot(EntityID e) const
    {
        const TubeSupportRecord* r = tubes.System()->Find(e);
        return r && r->built && !r->last.segments.empty() ? r->last.segments[0].end.point.Y() : NAN;
    }
    float Top(EntityID e) const
    {
        const TubeSupportRecord* r = tubes.System()->Find(e);
        return r && r->built && !r->last.segments.empty() ? r->last.segments[0].start.point.Y() : NAN;
    }

    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    Entity::ComponentManagerSetUpContext context;
    TransformManager transforms;
    SupportSetComponentManager sets;
    TubeSupportComponentManager tubes;
    ParkSetSource source;
    RecordingServices services{transforms};
};

SpatialChangeAccumulator Change(int32_t kind, uint16_t categories, float x0, float x1)
{
    SpatialChangeAccumulator c;
    c.kind = kind;
    c.Add(fVector4(x0, -100.0f, -100.0f, 0.0f), fVector4(x1, 100.0f, 100.0f, 0.0f), categories);
    return c;
}
} // namespace

TEST(SupportSetManager, LoadsFromItsResourceOrRefusesWithTheSetsName)
{
    SupportWorld w;
    fStringA error;
    w.source.loaded = false;
    EXPECT_FALSE(w.AddSet(7, &error));
    EXPECT_STREQ(error.CStr(), "Could not load support set:- 'SupportTube_01'");
    EXPECT_EQ(w.sets.FindSupportSet(7), nullptr);
    w.source.loaded = true;
    ASSERT_TRUE(w.AddSet(7));
    const RuntimeSupportSet* set = w.sets.FindSupportSet(7);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->columnTypes.size(), 2u);
    EXPECT_NEAR(set->footerTypes[0].height + set->footerTypes[0].clearance, kFootLift, 1e-6f);
    // A set the runtime cannot hold (a leg naming a column type the set lacks) is refused alike.
    SupportSetContentWriter::Set bad = SupportTest::ParkLikeSet();
    bad.pieceTypes[0].legs[0].columnType = 5;
    w.source.Place(bad);
    EXPECT_FALSE(w.AddSet(8, &error));
    EXPECT_STREQ(error.CStr(), "Could not load support set:- 'SupportTube_01'");
    fLiteArray<EntityID> removed;
    removed.PushBack(7);
    w.sets.RemoveComponentFromEntities(removed);
    EXPECT_EQ(w.sets.FindSupportSet(7), nullptr);
    EXPECT_EQ(w.sets.SetCount(), 0u);
}

TEST(TubeSupportManager, AnUnloadedSetFailsUntilItLoads)
{
    SupportWorld w;
    const TubeSupportSpec spec{"SupportTube_01", {0.0f, 0.0f, 0.0f}};
    const auto required = w.Require(1, spec);
    ASSERT_EQ(required.size(), 1u);
    EXPECT_EQ(w.services.queued, std::vector<std::string>{"SupportTube_01"});
    EXPECT_TRUE(required[0].features.Test(uint32_t(w.sets.SupportSetFeature())));
    EXPECT_TRUE(w.tubes.RequiredOnAnotherEntity().Test(uint32_t(w.sets.SupportSetFeature())));
    fStringA error;
    EXPECT_FALSE(w.AddTube(1, 0.0f, 10.0f, 0.0f, &error));
    EXPECT_STREQ(error.CStr(), "Could not load support set 'SupportTube_01'");
    ASSERT_TRUE(w.AddSet(required[0].other));
    EXPECT_TRUE(w.AddTube(1, 0.0f, 10.0f, 0.0f, &error));
    EXPECT_EQ(w.services.queued.size(), 1u) << "the set's prefab is queued once";
    EXPECT_NEAR(w.Foot(1), kFootLift, 1e-3f);
    EXPECT_NE(w.transforms.SubsetValue(w.transforms.GetTransformIndex(1), 5) & TubeSupportComponentManager::SubsetBit(), 0u);
}

// A set whose entity could not be queued puts no requirement on entity 0 (the addition would wait
// for it for ever): the addition goes ahead and fails with the set's name.
TEST(TubeSupportManager, ASetEntityThatCannotBeQueuedFailsTheAdditionInsteadOfHoldingIt)
{
    SupportWorld w;
    w.services.refuseQueue = true;
    const TubeSupportSpec spec{"SupportTube_01", {0.0f, 0.0f, 0.0f}};
    EXPECT_TRUE(w.Require(1, spec).empty());
    fStringA error;
    EXPECT_FALSE(w.AddTube(1, 0.0f, 10.0f, 0.0f, &error));
    EXPECT_STREQ(error.CStr(), "Could not load support set 'SupportTube_01'");
}

TEST(TubeSupportManager, AMoveRebuildsInTheNextFrameTask)
{
    SupportWorld w;
    w.Standing(2);
    w.transforms.SetLocalPosition(1, fVector3(0.0f, 12.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(w.Top(1), 10.0f) << "not before the frame task";
    w.Frame();
    EXPECT_FLOAT_EQ(w.Top(1), 12.0f);
    EXPECT_FLOAT_EQ(w.Top(2), 10.0f);
    // A removed support's moves no longer arrive, its flag is gone and its transform is marked
    // changed (once, for it alone).
    fLiteArray<EntityID> removed;
    removed.PushBack(1);
    w.tubes.RemoveComponentFromEntities(removed);
    EXPECT_EQ(w.services.markedDirty, std::vector<EntityID>{1});
    EXPECT_EQ(w.tubes.System()->Find(1), nullptr);
    EXPECT_EQ(w.transforms.SubsetValue(w.transforms.GetTransformIndex(1), 5) & TubeSupportComponentManager::SubsetBit(), 0u);
    w.transforms.SetLocalPosition(1, fVector3(0.0f, 14.0f, 0.0f, 0.0f));
    w.Frame();
    EXPECT_EQ(w.tubes.System()->Find(1), nullptr);
}

TEST(TubeSupportManager, AVolumeChangeRebuildsTheSupportsItCoversOnlyForTerrainOrBlockingShapes)
{
    SupportWorld w;
    w.Standing(2);
    struct Case
    {
        int32_t kind;
        uint16_t categories;
        bool rebuilds;
    };
    const Case cases[] = {{1, 0, true}, {0, 0x1, true}, {0, 0x20, true}, {0, 0x200, true}, {0, 0x221, true},
                          {0, 0x2, false}, {0, 0x10, false}, {0, 0x100, false}};
    float ground = 0.0f;
    for (const Case& c : cases)
    {
        const float before = w.Foot(1);
        ground += 1.0f;
        w.services.ground.height = [ground](float, float) { return ground; };
        ASSERT_TRUE(SpatialVolumeChangedMessage::Post(&w.messaging, Change(c.kind, c.categories, -1.0f, 1.0f)));
        w.Frame();
        if (c.rebuilds)
            EXPECT_NEAR(w.Foot(1), ground + kFootLift, 1e-3f) << c.kind << " " << c.categories;
        else
            EXPECT_EQ(w.Foot(1), before) << c.kind << " " << c.categories;
        EXPECT_NEAR(w.Foot(2), kFootLift, 1e-3f) << "outside the changed box";
    }
}

// A set entity's component that goes before its supports takes its runtime set with it: the
// supports keep their meshes' extrusion instance alive, and their next rebuild finds no set and
// builds nothing rather than reading the freed one.
TEST(TubeSupportManager, SupportsOutliveTheirSetsComponent)
{
    SupportWorld w;
    w.Standing(2);
    const EntityID setEntity = 901;
    ASSERT_NE(w.sets.FindSupportSet(setEntity), nullptr);
    const TubeSupportRecord* r = w.tubes.System()->Find(1);
    ASSERT_TRUE(r && r->mesh.piece.Get());
    fLiteArray<EntityID> removed;
    removed.PushBack(setEntity);
    w.sets.RemoveComponentFromEntities(removed);
    EXPECT_TRUE(r->meshOwner.Get()) << "the mesh's extrusion instance outlives the set";
    ASSERT_TRUE(SpatialVolumeChangedMessage::Post(&w.messaging, Change(1, 0, -1.0f, 1.0f)));
    w.Frame();
    EXPECT_FALSE(w.tubes.System()->Find(1)->built);
    EXPECT_FALSE(w.tubes.System()->Find(1)->mesh.piece.Get());
    EXPECT_EQ(w.tubes.Counts().built, 1u);
    // The set's component made again serves the next rebuild (a move: a support that reached
    // nothing has no box for a volume change to find).
    ASSERT_TRUE(w.AddSet(setEntity));
    w.transforms.SetLocalPosition(1, fVector3(0.0f, 11.0f, 0.0f, 0.0f));
    w.Frame();
    EXPECT_TRUE(w.tubes.System()->Find(1)->built);
    EXPECT_NEAR(w.Foot(1), kFootLift, 1e-3f);
}

// Handlers of receiver kind Any run on whatever worker delivers: every hand-over reaches the next
// frame task, whichever worker made it and in whatever order. Even supports see the terrain
// change under them, odd ones move up in the one subset report of the frame.
class TubeSupportManagerConcurrent : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(TubeSupportManagerConcurrent, HandlersOnManyWorkersAllReachTheFrameTask)
{
    RunAsMainTask(GetParam(), false, [] {
        constexpr uint32_t kSupports = 16;
        SupportWorld w;
        w.Standing(int(kSupports));
        w.services.ground.height = [](float, float) { return 2.0f; };
        TransformBroadphaseData* moves = TransformBroadphaseData::Create();
        ASSERT_NE(moves, nullptr);
        for (uint32_t i = 1; i < kSupports; i += 2)
            moves->Append(EntityID(1 + i), SupportTest::SupportAt(20.0f * float(i), 12.0f, 0.0f, kAlongX),
                          TubeSupportComponentManager::SubsetBit());
        struct Hand
        {
            SupportWorld* world;
            uint32_t index;
            TransformBroadphaseData* moves;
        };
        Hand hands[kSupports];
        TaskRecord records[kSupports];
        for (uint32_t i = 0; i < kSupports; ++i)
        {
            hands[i] = {&w, i, i == 1 ? moves : nullptr};
            records[i].userData = &hands[i];
            records[i].name = "TubeSupportHandler";
            records[i].function = [](void* p) {
                const Hand& h = *static_cast<const Hand*>(p);
                if (h.moves)
                    h.world->tubes.OnTransformSubset(h.moves);
                if (h.index % 2 == 0)
                {
                    const float x = 20.0f * float(h.index);
                    h.world->tubes.OnSpatialVolumeChanged(1, 0, {{x - 1.0f, -100.0f, -100.0f, 0.0f}, {x + 1.0f, 100.0f, 100.0f, 0.0f}});
                }
            };
        }
        TaskCounter counter;
        TaskScheduler::ScheduleBatch(records, kSupports, &counter);
        TaskScheduler::WaitForCounter(&counter);
        TransformBroadphaseData::Release(moves);
        w.tubes.Update();
        for (uint32_t i = 0; i < kSupports; ++i)
        {
            const EntityID e = EntityID(1 + i);
            if (i % 2 == 0)
                EXPECT_NEAR(w.Foot(e), 2.0f + kFootLift, 1e-3f) << i;
            else
                EXPECT_FLOAT_EQ(w.Top(e), 12.0f) << i;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Workers, TubeSupportManagerConcurrent, ::testing::Values(1u, 8u));
