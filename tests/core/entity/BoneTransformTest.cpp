// Bone followers of static, animated and baked targets over a two-bone chain, and the additions
// that cannot resolve their target or bone.
#include "core/entity/EntityTestSupport.h"
#include "core/entity/EntityWorldParts.h"
#include "kestro/src/core/entity/BoneTransformComponentManager.h"
#include "kestro/src/core/entity/TransformManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace
{
// Accepts every addition; provides the given features.
class FeatureManager final : public ComponentManagerBase
{
public:
    // Only the pointer to the feature name is kept, so the text must outlive the manager. The rig
    // passes string literals.
    FeatureManager(const char* name, const char* feature) : ComponentManagerBase(fStringA(name)), m_feature(feature) {}
    void Configure() override { AddProvidedFeature(GetRegistries()->features.FindOrRegister(m_feature), true, 0); }
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    bool AddComponentsToEntities(const Entity::NativeAddBatch&, fStringA*) override { return true; }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}

private:
    const char* m_feature;
};

// Sine and cosine of 45 degrees. A quaternion holds half the angle, so kHalf in y and w is a turn
// of 90 degrees about y.
const float kHalf = std::sqrt(0.5f);
const char* const kNames[] = {"Root", "Hand"};
// Root: at (0, 1, 0), turned a quarter about +y; Hand: (0, 0, 2) below it, not turned.
const BoneSkeleton::Bone kBones[] = {{fVector3(0.0f, 1.0f, 0.0f), fQuaternion(0.0f, kHalf, 0.0f, kHalf)},
                                     {fVector3(0.0f, 0.0f, 2.0f), fQuaternion::Identity()}};
const uint8_t kParents[] = {BoneSkeleton::kNoParent, 0};
const BoneSkeleton kSkeleton{kNames, kBones, kParents, 2};

// Stands in for the model, animation and baked data with one skeleton for every entity. The
// members are public so that a test can change pose, bone counts and frame between updates.
class FakeSkeletons final : public BoneSkeletonSource
{
public:
    const BoneSkeleton* FindModelSkeleton(EntityID) override { return &kSkeleton; }
    // The pose points into this object and is not a copy, so a change to pose shows at the next
    // read. Without animation the result is an empty pose.
    BonePose FindAnimationPose(EntityID) override { return animated ? BonePose{pose, poseBones} : BonePose(); }
    int32_t FindBakedInstance(EntityID e) override { return int32_t(e); }
    uint32_t BakedBoneCount(int32_t) override { return bakedBones; }
    fTransformQ BakedBoneTransform(int32_t instance, uint32_t bone) override
    {
        // The position encodes the request: x is the instance, which is the entity's id, y the
        // bone index and z the frame. A wrong target or bone therefore shows up as a wrong
        // coordinate.
        return {fQuaternion::Identity(), fVector3(float(instance), float(bone), bakedFrame, 0.0f)};
    }
    EntityID FindEntityByPath(EntityID, const char* path) override
    {
        // A null path is looked up as the empty one. An unknown path gives 0, which stands for no
        // entity.
        auto it = paths.find(path ? path : "");
        return it == paths.end() ? 0 : it->second;
    }
    std::map<std::string, EntityID> paths;
    fTransform pose[2];
    uint32_t poseBones = 2;
    uint32_t bakedBones = 2;
    bool animated = true;
    float bakedFrame = 0.0f;
};

// The managers are handed to the set as raw pointers and deleted through it in the destructor, so
// the pointers kept here are for access only.
struct BoneRig : ::testing::Test, EntityWorldParts
{
    TransformManager* tm = new TransformManager();
    BoneTransformComponentManager* bones = new BoneTransformComponentManager();
    FeatureManager* skeleton = new FeatureManager("ModelSkeleton", "modelskeleton");
    FeatureManager* animation = new FeatureManager("Animation", "animation");
    FeatureManager* baked = new FeatureManager("BakedAnimation", "bakedanimation");
    FakeSkeletons source;

    BoneRig()
    {
        messaging.Init();
        for (ComponentManagerBase* m : {(ComponentManagerBase*)tm, (ComponentManagerBase*)bones,
                                        (ComponentManagerBase*)skeleton, (ComponentManagerBase*)animation,
                                        (ComponentManagerBase*)baked})
            set.AddComponentManager(m);
        // The sources are given before SetUp runs, and the entity manager is told last, once all
        // managers are set up.
        bones->SetSources(tm, &em, &source);
        Entity::ComponentManagerSetUpContext c;
        c.entityManager = &em;
        c.messaging = &messaging;
        EXPECT_TRUE(set.SetUp(c));
        em.OnManagersSetUp();
        // The animation starts in the skeleton's own pose, so an animated follower is first placed
        // exactly where a static one is.
        source.pose[0] = SkeletonPose::ComputeBoneModelTransform(kSkeleton, 0);
        source.pose[1] = SkeletonPose::ComputeBoneModelTransform(kSkeleton, 1);
    }
    ~BoneRig() override { set.DeleteAll(set.Present()); }

    EntityID Target(const char* path, std::initializer_list<ComponentManagerBase*> components)
    {
        const EntityID e = em.CreateEntity();
        std::vector<Entity::ComponentAddRequest> requests;
        for (ComponentManagerBase* m : components)
            requests.push_back({uint32_t(m->GetId()), "", nullptr});
        em.AddComponentsToEntity(e, requests.data(), uint32_t(requests.size()), Entity::kNoToken);
        // Additions are queued, so they are processed before the path is published. A follower
        // added afterwards finds the target with its components in place.
        em.ProcessPendingRequests();
        source.paths[path] = e;
        return e;
    }
    EntityID Follower()
    {
        const EntityID e = em.CreateEntity();
        TransformSpec spec;
        // None of the poses used here puts a bone at (9, 9, 9), so a follower still found there
        // has not been moved.
        spec.position = fVector3(9.0f, 9.0f, 9.0f, 0.0f);
        tm->AddComponentToEntity(e, spec, nullptr);
        return e;
    }
    fVector3 Position(EntityID e) { return tm->GetLocalTransform(e)->position; }
};

void ExpectNear(const fVector3& v, float x, float y, float z)
{
    EXPECT_NEAR(v.X(), x, 1e-5f);
    EXPECT_NEAR(v.Y(), y, 1e-5f);
    EXPECT_NEAR(v.Z(), z, 1e-5f);
}
} // namespace

TEST(SkeletonPose, ChildBoneComposesWithItsParent)
{
    // Root's quarter turn about +y takes +z to +x, so Hand's offset (0, 0, 2) becomes (2, 0, 0).
    // Adding Root's position (0, 1, 0) gives (2, 1, 0). The axes turn the same way: right points
    // to -z and forward to +x.
    const fTransform t = SkeletonPose::ComputeBoneModelTransform(kSkeleton, 1);
    ExpectNear(t.R, 0.0f, 0.0f, -1.0f);
    ExpectNear(t.U, 0.0f, 1.0f, 0.0f);
    ExpectNear(t.F, 1.0f, 0.0f, 0.0f);
    ExpectNear(t.P, 2.0f, 1.0f, 0.0f);
}

TEST_F(BoneRig, StaticAnimatedAndBakedTargetsPlaceTheirFollowers)
{
    Target("static", {skeleton});
    Target("anim", {skeleton, animation, baked});  // both: treated as animated
    const EntityID bakedTarget = Target("baked", {skeleton, baked});
    const EntityID s = Follower(), a = Follower(), b = Follower();
    fStringA error;
    BoneTransformSpec hand{"Hand", "static"};
    ASSERT_TRUE(bones->AddComponentToEntityFromSpec(s, hand, &error));
    hand.skeletonPath = "anim";
    ASSERT_TRUE(bones->AddComponentToEntityFromSpec(a, hand, &error));
    hand.skeletonPath = "baked";
    ASSERT_TRUE(bones->AddComponentToEntityFromSpec(b, hand, &error));
    // The target with both components counts as animated only, and the static follower is in
    // neither count.
    EXPECT_EQ(bones->AnimatedCount(), 1u);
    EXPECT_EQ(bones->BakedCount(), 1u);

    ExpectNear(Position(s), 2.0f, 1.0f, 0.0f);
    const fQuaternion q = tm->GetLocalTransform(s)->orientation;
    // A quaternion and its negative are the same rotation, so only the magnitudes are compared.
    EXPECT_NEAR(std::fabs(q.Y()), kHalf, 1e-5f);
    EXPECT_NEAR(std::fabs(q.W()), kHalf, 1e-5f);
    ExpectNear(Position(a), 2.0f, 1.0f, 0.0f);
    ExpectNear(Position(b), float(bakedTarget), 1.0f, 0.0f);

    // Next frame: the animation moved the hand and the baked clip advanced; the static follower
    // was set once and stays put.
    source.pose[1].P = fVector3(5.0f, 6.0f, 7.0f, 1.0f);
    source.bakedFrame = 3.0f;
    // The static follower is moved away by hand. If Update still handled it, it would jump back to
    // (2, 1, 0).
    tm->SetLocalPosition(s, fVector3(0.0f, 0.0f, 0.0f, 0.0f));
    bones->Update();
    ExpectNear(Position(a), 5.0f, 6.0f, 7.0f);
    ExpectNear(Position(b), float(bakedTarget), 1.0f, 3.0f);
    ExpectNear(Position(s), 0.0f, 0.0f, 0.0f);

    // A target that lost its animation leaves its follower where it is.
    source.animated = false;
    source.pose[1].P = fVector3(-1.0f, -1.0f, -1.0f, 1.0f);
    bones->Update();
    ExpectNear(Position(a), 5.0f, 6.0f, 7.0f);

    fLiteArray<EntityID> gone;
    gone.PushBack(a);
    // The static follower is in neither update list, and removing it together with an animated one
    // must leave the baked entry alone.
    gone.PushBack(s);
    bones->RemoveComponentFromEntities(gone);
    EXPECT_EQ(bones->AnimatedCount(), 0u);
    EXPECT_EQ(bones->BakedCount(), 1u);
}

TEST_F(BoneRig, UnknownBoneLeavesTheFollowerAlone)
{
    Target("anim", {skeleton, animation});
    const EntityID f = Follower();
    BoneTransformSpec spec{"Tail", "anim"};
    // A bone name that the skeleton lacks is not a failed addition: the call returns true, the
    // follower is not listed for updates, and the error pointer may be null.
    EXPECT_TRUE(bones->AddComponentToEntityFromSpec(f, spec, nullptr));
    EXPECT_EQ(bones->AnimatedCount(), 0u);
    ExpectNear(Position(f), 9.0f, 9.0f, 9.0f);
    bones->Update();
    ExpectNear(Position(f), 9.0f, 9.0f, 9.0f);
}

TEST_F(BoneRig, UnresolvablePathAddsNoRequirementAndFailsOnlyItsEntry)
{
    Target("anim", {skeleton, animation});
    const EntityID good = Follower(), bad = Follower();
    BoneTransformSpec ok{"Hand", "anim"};
    BoneTransformSpec lost{"Hand", "../missing"};

    Entity::OtherEntityRequirements goodReq, badReq;
    Entity::NativeFeatureBatch pre;
    // The batch entries hold pointers to the specs and requirements, so these locals must outlive
    // the calls.
    pre.PushBack({good, &ok, &goodReq});
    pre.PushBack({bad, &lost, &badReq});
    bones->AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(pre);
    EXPECT_FALSE(goodReq.IsEmpty());
    EXPECT_TRUE(badReq.IsEmpty());

    BoneTransformSpec alsoLost{"Hand", "../other"};
    const EntityID worse = Follower();
    Entity::NativeAddBatch batch;
    // A failing entry stands on each side of the good one, so the test shows that the batch goes
    // on after a failure. The accepted list has one byte for each entry, in batch order.
    batch.PushBack({bad, &lost});
    batch.PushBack({good, &ok});
    batch.PushBack({worse, &alsoLost});
    fStringA error;
    fLiteArray<uint8_t> accepted;
    bones->AddComponentsToEntitiesPerEntry(batch, &error, accepted);
    ASSERT_EQ(accepted.Count(), 3u);
    EXPECT_EQ(accepted[0], 0);
    EXPECT_EQ(accepted[1], 1);
    EXPECT_EQ(accepted[2], 0);
    // The first failure is the one reported.
    EXPECT_STREQ(error.CStr(), "BoneTransform:AddComponentToEntityFromSpec: Couldn't find entity with path: ../missing");
    EXPECT_EQ(bones->AnimatedCount(), 1u);
}

TEST_F(BoneRig, PosesThatDoNotCoverTheSkeletonsBoneAreNotRead)
{
    // The animation and baked instances carry one bone; the follower's "Hand" is the skeleton's
    // second. Poses read past their end would place the follower from unrelated memory.
    Target("anim", {skeleton, animation});
    Target("baked", {skeleton, baked});
    // Hand has index 1, so a pose must hold at least two bones to cover it.
    source.poseBones = 1;
    source.bakedBones = 1;
    const EntityID a = Follower(), b = Follower();
    BoneTransformSpec hand{"Hand", "anim"};
    EXPECT_TRUE(bones->AddComponentToEntityFromSpec(a, hand, nullptr));
    hand.skeletonPath = "baked";
    EXPECT_TRUE(bones->AddComponentToEntityFromSpec(b, hand, nullptr));
    // The baked follower is not listed when its bone is out of range at addition, although the
    // addition itself succeeds.
    EXPECT_EQ(bones->BakedCount(), 0u);
    bones->Update();
    ExpectNear(Position(a), 9.0f, 9.0f, 9.0f);
    ExpectNear(Position(b), 9.0f, 9.0f, 9.0f);
    // Once the pose covers the bone again the follower moves.
    source.poseBones = 2;
    // The animated follower moves without being added again, so a short pose only skips it for
    // that update and does not drop it.
    bones->Update();
    ExpectNear(Position(a), 2.0f, 1.0f, 0.0f);
}
