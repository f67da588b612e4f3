// "BoneTransform": an entity follows one bone of another entity's skeleton. The bone's model-space
// transform becomes the follower's local transform once per frame (animated and baked targets) or
// once at the addition (a static model skeleton). A follower's table is chosen at the addition from
// the target's features then; a follower without a valid bone is never added to a table.
#pragma once

#include "kestro/src/core/entity/ComponentDataTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>

class TransformManager;
namespace Entity
{
class EntityManagerImpl;
}

// A model skeleton: per bone its name, its transform relative to its parent (position, then
// orientation) and its parent's index (kNoParent for a root).
struct BoneSkeleton
{
    static constexpr uint8_t kNoParent = 255;
    struct Bone
    {
        fVector3 position;
        fQuaternion orientation;
    };
    const char* const* names;
    const Bone* bones;
    const uint8_t* parents;
    uint32_t count;
};

// An animation instance's current model-space bone matrices (rows R, U, F, position; 64 bytes
// per bone). The pose may hold fewer bones than the model skeleton a bone index was found in.
struct BonePose
{
    const fTransform* bones = nullptr;
    uint32_t count = 0;
    bool Holds(uint32_t bone) const { return bones && bone < count; }
};

// The animation side's reads, kept narrow so that a fake skeleton source serves tests.
class BoneSkeletonSource
{
public:
    // The target's model skeleton, or null.
    virtual const BoneSkeleton* FindModelSkeleton(EntityID target) = 0;
    // The target's animation instance's current pose; empty when it has no animation instance now.
    virtual BonePose FindAnimationPose(EntityID target) = 0;
    // The target's baked-animation instance index, -1 when none.
    virtual int32_t FindBakedInstance(EntityID target) = 0;
    // The number of bones the baked instance's transforms cover.
    virtual uint32_t BakedBoneCount(int32_t instance) = 0;
    virtual fTransformQ BakedBoneTransform(int32_t instance, uint32_t bone) = 0;
    // The entity at `path` relative to `from`; 0 when none.
    virtual EntityID FindEntityByPath(EntityID from, const char* path) = 0;

protected:
    ~BoneSkeletonSource() = default;
};

struct BoneTransformSpec
{
    const char* boneName;
    const char* skeletonPath;
};
static_assert(sizeof(BoneTransformSpec) == 16, "the specification is 16 bytes");

namespace SkeletonPose
{
// The bone's model-space transform: its own transform, then each parent's up to the root.
fTransform ComputeBoneModelTransform(const BoneSkeleton& skeleton, uint32_t bone);
} // namespace SkeletonPose

class BoneTransformComponentManager final : public ComponentManagerBase
{
public:
    static constexpr uint32_t kNoBone = 255;

    BoneTransformComponentManager();
    ~BoneTransformComponentManager() override;

    // The world's services; set before the manager set's set-up.
    void SetSources(TransformManager* transforms, Entity::EntityManagerImpl* entities, BoneSkeletonSource* skeletons)
    {
        m_transforms = transforms;
        m_entities = entities;
        m_skeletons = skeletons;
    }

    void Configure() override;
    void Init(ComponentManagerSet* set, World*, ScriptContextProvider*) override { m_set = set; }
    int64_t GetSpecSize() const override { return sizeof(BoneTransformSpec); }
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override;
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    // Each entry stands alone: one unresolvable path refuses only its own entity.
    void AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA* error,
                                         fLiteArray<uint8_t>& accepted) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    bool AddComponentToEntityFromSpec(EntityID entity, const BoneTransformSpec& spec, fStringA* error);
    // Frame task: copies the animated and baked bones into the followers' local transforms.
    void Update();

    uint64_t AnimatedCount() const { return m_animated.Count(); }
    uint64_t BakedCount() const { return m_baked.Count(); }

private:
    FeatureMask TargetFeatures(EntityID target);
    uint32_t FindBone(EntityID target, const char* boneName);
    void AttachToBone(EntityID entity, EntityID target, const char* boneName);
    void WriteLocal(uint32_t transformId, const fTransformQ& local);

    // Animated: {bone index, follower transform id, target}. Baked: {follower transform id,
    // baked instance, bone index}.
    ComponentDataTable m_animated;
    ComponentDataTable m_baked;
    TransformManager* m_transforms = nullptr;
    Entity::EntityManagerImpl* m_entities = nullptr;
    BoneSkeletonSource* m_skeletons = nullptr;
    ComponentManagerSet* m_set = nullptr;
    uint32_t m_animationFeature = ~0u;
    uint32_t m_bakedFeature = ~0u;
    uint32_t m_skeletonFeature = ~0u;
    FeatureMask m_staticMask;
    FeatureMask m_animatedMask;
    FeatureMask m_bakedMask;
};
