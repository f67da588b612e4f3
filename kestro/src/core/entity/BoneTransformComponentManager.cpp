// Bone followers: target requirements, attachment to a bone, the per-frame copy.
#include "kestro/src/core/entity/BoneTransformComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"

#include <cstring>

namespace
{
// Makes entities follow a bone of another entity's skeleton. Configure looks up the features and
// builds the masks; before an addition, each target found gets a requirement chosen by the
// features it has at that time. The addition then resolves path and bone name and puts the
// follower in the animated table, in the baked table or, for a plain skeleton, in neither, writing
// its transform once. Update walks both tables and copies the current bone transforms to the
// followers, using the stored ids and indices so that no path or name is searched again.
class Layout final : public ComponentDataLayout
{
public:
    Layout(uint16_t a, uint16_t b, uint16_t c) : m_sizes{8, a, b, c} {}
    uint16_t StreamCount() const override { return 4; }
    // Size and alignment are the same number, so each stream size has to be a power of two.
    void StreamElement(uint16_t i, uint16_t* size, uint16_t* alignment) const override
    {
        *size = m_sizes[i];
        *alignment = m_sizes[i];
    }

private:
    uint16_t m_sizes[4];
};
// Columns 1 to 3 are bone, follower and target entity in the animated table (4, 4, 8 bytes), and
// follower, instance and bone in the baked one (4, 4, 4). The column order differs between the
// two, and AttachToBone and Update rely on it through their ColumnAs indices.
const Layout kAnimatedLayout(4, 4, 8);
const Layout kBakedLayout(4, 4, 4);

fVector3 Row(float x, float y, float z)
{
    return fVector3(x, y, z, 0.0f);
}

// Rows of the bone's own rotation, each row the image of one axis.
void BoneRows(const BoneSkeleton::Bone& b, fVector3& r, fVector3& u, fVector3& f)
{
    // Needs a unit quaternion, as the diagonal terms hold only for length 1. A quarter turn about
    // z (z = w = 0.7071) gives r = (0, 1, 0), u = (-1, 0, 0) and f = (0, 0, 1).
    const float x = b.orientation.X(), y = b.orientation.Y(), z = b.orientation.Z(), w = b.orientation.W();
    r = Row(2 * x * x + 2 * w * w - 1, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y);
    u = Row(2 * x * y - 2 * w * z, 2 * y * y + 2 * w * w - 1, 2 * y * z + 2 * w * x);
    f = Row(2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 2 * z * z + 2 * w * w - 1);
}

// Row vector times matrix: the components of `v` weight the three rows. With the rows of a quarter
// turn about z, (1, 0, 0) becomes (0, 1, 0).
fVector3 Apply(const fVector3& v, const fVector3& r, const fVector3& u, const fVector3& f)
{
    return fVector3(v.X() * r.m + v.Y() * u.m + v.Z() * f.m);
}

fTransformQ ToTransformQ(const fTransform& t)
{
    fRotation rotation{t.R, t.U, t.F};
    fTransformQ out;
    fQuaternion::FromRotation(out.orientation, rotation);
    // The fourth component is set to 0 here, while ComputeBoneModelTransform leaves a 1 in it.
    out.position = fVector3(t.P.X(), t.P.Y(), t.P.Z(), 0.0f);
    return out;
}
} // namespace

namespace SkeletonPose
{
// Starts from the bone's transform relative to its parent and carries axes and position into each
// ancestor's space in turn, up to the root. `bone` must be below the skeleton's count; it is not
// checked here.
fTransform ComputeBoneModelTransform(const BoneSkeleton& skeleton, uint32_t bone)
{
    fTransform out;
    BoneRows(skeleton.bones[bone], out.R, out.U, out.F);
    fVector3 p = skeleton.bones[bone].position;
    // A parent chain is walked at most once per bone: a malformed cycle stops at the bone count.
    uint32_t steps = 0;
    for (uint32_t parent = skeleton.parents[bone]; parent != BoneSkeleton::kNoParent && parent < skeleton.count &&
                                                  steps < skeleton.count;
         parent = skeleton.parents[parent], ++steps)
    {
        fVector3 rp, up, fp;
        BoneRows(skeleton.bones[parent], rp, up, fp);
        out.R = Apply(out.R, rp, up, fp);
        out.U = Apply(out.U, rp, up, fp);
        out.F = Apply(out.F, rp, up, fp);
        // The parent's rotation comes before its offset: a bone at (1, 0, 0) under a parent at (5,
        // 0, 0) turned a quarter about z ends at (0, 1, 0) + (5, 0, 0) = (5, 1, 0).
        p = fVector3(Apply(p, rp, up, fp).m + skeleton.bones[parent].position.m);
    }
    out.P = fVector3(p.X(), p.Y(), p.Z(), 1.0f);
    return out;
}
} // namespace SkeletonPose

BoneTransformComponentManager::BoneTransformComponentManager()
    : ComponentManagerBase(fStringA("BoneTransform")), m_animated(kAnimatedLayout), m_baked(kBakedLayout)
{
}

BoneTransformComponentManager::~BoneTransformComponentManager() = default;

void BoneTransformComponentManager::Configure()
{
    ComponentRegistry& features = GetRegistries()->features;
    AddRequiredFeature(features.FindOrRegister("name"), false);
    m_animationFeature = features.FindOrRegister("animation");
    m_bakedFeature = features.FindOrRegister("bakedanimation");
    m_skeletonFeature = features.FindOrRegister("modelskeleton");
    AddRequiredFeatureOnAnotherEntity(m_animationFeature, false);
    AddRequiredFeatureOnAnotherEntity(m_bakedFeature, false);
    AddRequiredFeatureOnAnotherEntity(m_skeletonFeature, false);
    // The skeleton bit has to be set before the two copies below, since the animated and baked
    // masks each extend this one by a single feature.
    m_staticMask.Set(m_skeletonFeature);
    m_animatedMask = m_staticMask;
    m_animatedMask.Set(m_animationFeature);
    m_bakedMask = m_staticMask;
    m_bakedMask.Set(m_bakedFeature);
}

// Gives an empty mask when a manager is not set or the entity has no record. The record is read
// under the entity lock and the mask is returned by value, so it may be out of date once the lock
// is released.
FeatureMask BoneTransformComponentManager::TargetFeatures(EntityID target)
{
    FeatureMask features;
    if (!m_entities || !m_set)
        return features;
    m_entities->Lock();
    if (const ComponentMask* components = m_entities->Record(target))
        features = Entity::CollectFeatureMask(*m_set, *components);
    m_entities->Unlock();
    return features;
}

void BoneTransformComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch)
{
    for (const auto& request : batch)
    {
        const auto* spec = static_cast<const BoneTransformSpec*>(request.spec);
        const EntityID target = m_skeletons ? m_skeletons->FindEntityByPath(request.entity, spec->skeletonPath) : 0;
        // No requirement on entity 0: the addition would wait for it for ever; without one the
        // addition goes ahead and fails with the path in its error.
        if (!target)
            continue;
        const FeatureMask features = TargetFeatures(target);
        // Animation is tested before baked animation, the same order as in AttachToBone, so a
        // target with both is treated as animated in both places. A target with neither has to
        // bring just its skeleton.
        const FeatureMask& required = features.Test(m_animationFeature) ? m_animatedMask
                                      : features.Test(m_bakedFeature)   ? m_bakedMask
                                                                        : m_staticMask;
        request.requirements->PushBack({target, required});
    }
}

bool BoneTransformComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& row : batch)
    {
        // Stops at the first failure; the rows before it stay attached.
        if (!AddComponentToEntityFromSpec(row.entity, *static_cast<const BoneTransformSpec*>(row.spec), error))
            return false;
    }
    return true;
}

void BoneTransformComponentManager::AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch,
                                                                    fStringA* error, fLiteArray<uint8_t>& accepted)
{
    accepted.Resize(batch.Count());
    // The batch reports its first failure; later ones would overwrite it.
    bool failed = false;
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto& row = batch[i];
        fStringA message;
        // Each row is tried even after a failure, and its slot in `accepted` gets 1 or 0. When the
        // caller wants no error, null is passed on and no message is formatted.
        accepted[i] = AddComponentToEntityFromSpec(row.entity, *static_cast<const BoneTransformSpec*>(row.spec),
                                                   error ? &message : nullptr)
                          ? 1
                          : 0;
        if (!accepted[i] && !failed)
        {
            failed = true;
            if (error)
                *error = message;
        }
    }
}

bool BoneTransformComponentManager::AddComponentToEntityFromSpec(EntityID entity, const BoneTransformSpec& spec,
                                                                 fStringA* error)
{
    const EntityID target = m_skeletons ? m_skeletons->FindEntityByPath(entity, spec.skeletonPath) : 0;
    if (!target)
    {
        if (error)
            *error = String::Format("BoneTransform:AddComponentToEntityFromSpec: Couldn't find entity with path: %s",
                          spec.skeletonPath ? spec.skeletonPath : "");
        return false;
    }
    // AttachToBone returns no result, so success here means that the target was found; an unknown
    // bone name still counts as added.
    AttachToBone(entity, target, spec.boneName);
    return true;
}

uint32_t BoneTransformComponentManager::FindBone(EntityID target, const char* boneName)
{
    // Needs m_skeletons to be set; an addition by path has ensured that, as its target is 0
    // otherwise.
    const BoneSkeleton* skeleton = m_skeletons->FindModelSkeleton(target);
    if (!skeleton || !boneName)
        return kNoBone;
    // The comparison is case-sensitive, unnamed bones are skipped and the first of two equal names
    // wins. The second bound keeps a real index from reaching the value that means no bone.
    for (uint32_t i = 0; i < skeleton->count && i < kNoBone; ++i)
    {
        if (skeleton->names[i] && std::strcmp(skeleton->names[i], boneName) == 0)
            return i;
    }
    return kNoBone;
}

void BoneTransformComponentManager::WriteLocal(uint32_t transformId, const fTransformQ& local)
{
    // The tables hold transform ids, so the slot is looked up for each write; an id without a slot
    // is skipped.
    const uint32_t slot = m_transforms->SlotOfId(transformId);
    if (slot == kNoTransform)
        return;
    *m_transforms->LocalTransformAt(slot) = local;
    m_transforms->MarkDirty(slot);
}

void BoneTransformComponentManager::AttachToBone(EntityID entity, EntityID target, const char* boneName)
{
    // Despite the getter's name, the value is used as an id: WriteLocal passes it to SlotOfId.
    const uint32_t follower = m_transforms ? m_transforms->GetTransformIndex(entity) : kNoTransform;
    const FeatureMask features = TargetFeatures(target);
    const uint32_t bone = FindBone(target, boneName);
    // Without a bone (the name is not in the skeleton, or there is no skeleton) no pose can be
    // read: the follower keeps its transform and joins no table.
    if (bone == kNoBone || follower == kNoTransform)
        return;
    if (features.Test(m_animationFeature))
    {
        const BonePose pose = m_skeletons->FindAnimationPose(target);
        const uint32_t row = m_animated.AddRow(entity);
        if (row == ComponentDataTable::kNoRow)
            return;
        m_animated.ColumnAs<uint32_t>(1)[row] = bone;
        m_animated.ColumnAs<uint32_t>(2)[row] = follower;
        m_animated.ColumnAs<EntityID>(3)[row] = target;
        // The row stays even if the pose does not cover the bone yet; Update writes the follower
        // once it does. Writing here as well places the follower without waiting for the next
        // Update.
        if (pose.Holds(bone))
            WriteLocal(follower, ToTransformQ(pose.bones[bone]));
        return;
    }
    if (features.Test(m_bakedFeature))
    {
        const int32_t instance = m_skeletons->FindBakedInstance(target);
        // Unlike the animated case, a target without an instance or with too few baked bones gets
        // no row, so Update does not pick the follower up later.
        if (instance < 0 || bone >= m_skeletons->BakedBoneCount(instance))
            return;
        const uint32_t row = m_baked.AddRow(entity);
        if (row == ComponentDataTable::kNoRow)
            return;
        m_baked.ColumnAs<uint32_t>(1)[row] = follower;
        // The row keeps the instance number rather than the target, so Update goes on using this
        // instance without looking it up again.
        m_baked.ColumnAs<uint32_t>(2)[row] = uint32_t(instance);
        m_baked.ColumnAs<uint32_t>(3)[row] = bone;
        WriteLocal(follower, m_skeletons->BakedBoneTransform(instance, bone));
        return;
    }
    // A plain skeleton has no pose to track, so the transform is worked out once and no row is
    // added. The skeleton pointer is not null here, because FindBone has just found a bone in it.
    WriteLocal(follower, ToTransformQ(SkeletonPose::ComputeBoneModelTransform(*m_skeletons->FindModelSkeleton(target), bone)));
}

void BoneTransformComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        // AttachToBone puts a follower in one table at most, so a hit here makes the baked lookup
        // needless. Followers of a plain skeleton have no row and are passed over; the transform
        // last written is left as it is.
        const int32_t a = m_animated.FindRow(e);
        if (a >= 0)
        {
            m_animated.RemoveRow(uint32_t(a));
            continue;
        }
        const int32_t b = m_baked.FindRow(e);
        if (b >= 0)
            m_baked.RemoveRow(uint32_t(b));
    }
}

void BoneTransformComponentManager::Update()
{
    if (!m_skeletons || !m_transforms)
        return;
    const uint32_t animated = m_animated.Count();
    // The column pointers are taken once, which holds because the loop adds and removes no rows.
    const uint32_t* bones = m_animated.ColumnAs<uint32_t>(1);
    const uint32_t* followers = m_animated.ColumnAs<uint32_t>(2);
    const EntityID* targets = m_animated.ColumnAs<EntityID>(3);
    EntityID lastTarget = 0;
    BonePose pose;
    for (uint32_t row = 0; row < animated; ++row)
    {
        // Neighbouring rows with the same target share one pose lookup: targets A, A, B, A need
        // three. The test for row 0 forces the first lookup whatever value lastTarget starts with.
        if (row == 0 || targets[row] != lastTarget)
        {
            lastTarget = targets[row];
            pose = m_skeletons->FindAnimationPose(lastTarget);
        }
        // A target that has lost its animation since, or whose pose no longer covers the bone,
        // keeps its follower where it is.
        if (pose.Holds(bones[row]))
            WriteLocal(followers[row], ToTransformQ(pose.bones[bones[row]]));
    }
    const uint32_t baked = m_baked.Count();
    const uint32_t* bakedFollowers = m_baked.ColumnAs<uint32_t>(1);
    const uint32_t* instances = m_baked.ColumnAs<uint32_t>(2);
    const uint32_t* bakedBones = m_baked.ColumnAs<uint32_t>(3);
    // The bone count is asked for again on each Update, so a follower whose bone the instance no
    // longer covers stays where it is. AttachToBone stored no negative instance, so the cast back
    // to signed gives the same number.
    for (uint32_t row = 0; row < baked; ++row)
        if (bakedBones[row] < m_skeletons->BakedBoneCount(int32_t(instances[row])))
            WriteLocal(bakedFollowers[row], m_skeletons->BakedBoneTransform(int32_t(instances[row]), bakedBones[row]));
}
