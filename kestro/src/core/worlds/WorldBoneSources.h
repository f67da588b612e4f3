// What a world's bone followers read: skeleton paths resolve through the world's entity names,
// skeletons and poses come from the animation side's source (none until it is built, and then
// every follower finds no bone and keeps its transform).
#pragma once

#include "kestro/src/core/entity/BoneTransformComponentManager.h"
#include "kestro/src/core/worlds/World.h"

class WorldBoneSources final : public BoneSkeletonSource
{
public:
    // Both outlive this object; poses may be null.
    WorldBoneSources(World& world, BoneSkeletonSource* poses) : m_world(world), m_poses(poses) {}
    ~WorldBoneSources() = default;

    const BoneSkeleton* FindModelSkeleton(EntityID target) override
    {
        return m_poses ? m_poses->FindModelSkeleton(target) : nullptr;
    }
    BonePose FindAnimationPose(EntityID target) override
    {
        return m_poses ? m_poses->FindAnimationPose(target) : BonePose();
    }
    int32_t FindBakedInstance(EntityID target) override { return m_poses ? m_poses->FindBakedInstance(target) : -1; }
    uint32_t BakedBoneCount(int32_t instance) override { return m_poses ? m_poses->BakedBoneCount(instance) : 0; }
    fTransformQ BakedBoneTransform(int32_t instance, uint32_t bone) override
    {
        return m_poses ? m_poses->BakedBoneTransform(instance, bone) : fTransformQ();
    }
    EntityID FindEntityByPath(EntityID from, const char* path) override { return m_world.FindEntityByPath(from, path); }

private:
    World& m_world;
    BoneSkeletonSource* m_poses;
};
