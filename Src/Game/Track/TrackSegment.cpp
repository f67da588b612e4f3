// Track segments: supports, hulls and spatial entries along a section's curve.
#include "Src/Game/Track/TrackSegment.h"

#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/TrackHolderWorld.h"
#include "Src/Game/Track/TrackMesh.h"
#include "Src/Game/Track/TrackSections.h"

#include <cmath>
#include <cstring>

namespace Game::TrackLib
{
namespace
{
// Builds the entity of one section's segment and queues its children with the world. Create
// replaces the old entity, then goes through the mesh parts the group selects and chooses tube
// supports or hulls by part kind and section state. Both child builders ask BoneSampleCount how
// densely to sample the curve, queue nothing when it answers 0, and place their children from the
// RailCurve frames. SegmentOnlyBits checks that a state has no bits outside an allowed set, so a
// state of 0 passes it as well.
bool SegmentOnlyBits(uint32_t state, uint32_t allowed) { return (state & ~allowed) == 0; }

} // namespace

float TrackSegment::BoneSampleCount(const TrackMeshBone& bone, float length)
{
    // Rounding up to a whole number of factor groups keeps length / n at or below the kept
    // spacing. Length 10, spacing 1.5 and factor 2 give 2 * ceil(10 / 3) = 8 samples, or 1.25 of
    // length each.
    const float spacing = TrackKeptFloat(bone.kept[0]), factor = TrackKeptFloat(bone.kept[1]);
    const float n = factor * std::ceil(length / (spacing * factor));
    // A zero spacing or factor ends up infinite or not a number, and a zero length gives 0; all of
    // them return 0, which the callers take as nothing to build.
    return std::isfinite(n) && n >= 1.0f && n <= float(kMaxSectionSamples) ? n : 0.0f;
}

// Overwrites slice despite the name, so a caller can reuse one buffer. Three profile points give
// six: 0, 2 and 4 in frame a, 1, 3 and 5 in frame b. A positive margin lengthens the slice along
// local Z at both ends.
void TrackSegment::AppendSlice(const fTransform& a, const fTransform& b, const std::vector<fVector4>& profile, float margin,
                               std::vector<fVector4>& slice)
{
    slice.resize(2 * profile.size());
    for (size_t j = 0; j < profile.size(); ++j)
    {
        const fVector4& p = profile[j];
        slice[2 * j] = fVector4(a.TransformPoint(fVector3(p.X(), p.Y(), p.Z() - margin, 0.0f)).m);
        slice[2 * j + 1] = fVector4(b.TransformPoint(fVector3(p.X(), p.Y(), p.Z() + margin, 0.0f)).m);
    }
}

void TrackSegment::Create(TrackHolderWorld& world, EntityID sectionEntity, uint64_t token, const TrackMesh& mesh,
                          const fStringA& meshGroup, const RailCurve& curve, uint32_t state, EntityID& segmentSlot)
{
    // The old id has to be used before the slot is overwritten below.
    if (segmentSlot != kNoEntity)
        world.DestroyEntity(segmentSlot);
    segmentSlot = world.QueueCreateEntity("TrackSegment", token, sectionEntity, kNoEntity, Rides::IdentityTransform());
    const uint32_t mask = mesh.PartMask(meshGroup, 0, 0);
    const std::vector<TrackMeshPart>& parts = mesh.Parts();
    const std::vector<TrackMeshBone>& bones = mesh.Bones();
    // The mask has 32 bits, and shifting by 32 or more would be undefined, so later parts are not
    // considered.
    for (size_t p = 0; p < parts.size() && p < 32; ++p)
    {
        if (!(mask & (1u << p)) || parts[p].startBone >= bones.size())
            continue;
        const TrackMeshPart& part = parts[p];
        const TrackMeshBone& bone = bones[part.startBone];
        // One extra bit in the state rules supports out, whereas hulls are also built for blocking
        // states.
        if (part.kind == TrackMesh::kKindNoMesh && SegmentOnlyBits(state, kSectionCommitted | kSectionPreviewLooksReal))
            CreateTubeSupports(world, segmentSlot, token, part, bone, curve);
        else if (part.kind == TrackMesh::kKindSupportProfile &&
                 (SegmentOnlyBits(state, kSectionCommitted | kSectionBeingRemoved) || IsBlockingState(state)))
            CreateHulls(world, segmentSlot, token, state, part, bone, curve);
    }
}

void TrackSegment::CreateTubeSupports(TrackHolderWorld& world, EntityID segment, uint64_t token, const TrackMeshPart& part,
                                      const TrackMeshBone& bone, const RailCurve& curve)
{
    const float n = BoneSampleCount(bone, curve.GetLength());
    if (n == 0.0f)
        return;
    const bool centred = (bone.flags & 1) != 0, upright = (bone.flags & 16) != 0;
    std::vector<fTransform> at, ahead, behind;
    // The three sets share every argument but the offset, so index k means the same sample in
    // each.
    RailCurve::SampleTransforms(at, curve, n, centred, upright, bone.frame, 0.0f);
    RailCurve::SampleTransforms(ahead, curve, n, centred, upright, bone.frame, 0.01f);
    RailCurve::SampleTransforms(behind, curve, n, centred, upright, bone.frame, -0.01f);
    for (size_t k = 0; k < at.size(); ++k)
    {
        fRotation r;
        r.R = at[k].R;
        r.U = at[k].U;
        r.F = at[k].F;
        fTransformQ t;
        fQuaternion::FromRotation(t.orientation, r);
        t.position = fVector3(at[k].P.X(), at[k].P.Y(), at[k].P.Z(), 0.0f);
        // The bend: from the sample towards the mid-point of its neighbours, over their distance.
        // Uncentred samples have no neighbours apart (the three sets coincide): no bend.
        fVector3 curvature(0.0f, 0.0f, 0.0f, 0.0f);
        const fVector3 a = ahead[k].P, b = behind[k].P;
        const float dx = a.X() - b.X(), dy = a.Y() - b.Y(), dz = a.Z() - b.Z();
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Neighbours at x = -1 and x = 1 with y = 0 around a sample at y = 0.1 give a y bend of (0
        // - 0.1) / 2 = -0.05. The distance test prevents a division by zero.
        if (centred && distance > 0.0f)
            curvature = fVector3(((a.X() + b.X()) * 0.5f - at[k].P.X()) / distance, ((a.Y() + b.Y()) * 0.5f - at[k].P.Y()) / distance,
                                 ((a.Z() + b.Z()) * 0.5f - at[k].P.Z()) / distance, 0.0f);
        world.QueueTubeSupport(token, segment, t, part.model, curvature);
    }
}

void TrackSegment::CreateHulls(TrackHolderWorld& world, EntityID segment, uint64_t token, uint32_t state,
                               const TrackMeshPart& part, const TrackMeshBone& bone, const RailCurve& curve)
{
    const float n = BoneSampleCount(bone, curve.GetLength());
    if (n == 0.0f)
        return;
    std::vector<fTransform> frames;
    RailCurve::SampleTransforms(frames, curve, n, (bone.flags & 1) != 0, (bone.flags & 16) != 0, bone.frame, 0.0f);
    // A hull spans two neighbouring frames, so a single frame yields none and n frames yield n -
    // 1.
    if (frames.size() < 2)
        return;
    std::vector<fVector4> slice;
    // The two tests are independent: a state that passes both queues the same points twice, once
    // under each name.
    const bool physics = SegmentOnlyBits(state, kSectionCommitted | kSectionBeingRemoved);
    const bool spatial = IsBlockingState(state);
    for (size_t k = 1; k < frames.size(); ++k)
    {
        AppendSlice(frames[k - 1], frames[k], part.supportPoints, 0.0f, slice);
        if (physics)
            world.QueueHull("TrackSegmentPhysics", token, segment, slice);
        if (spatial)
            world.QueueHull("TrackSegmentSpatial", token, segment, slice);
    }
}
} // namespace Game::TrackLib
