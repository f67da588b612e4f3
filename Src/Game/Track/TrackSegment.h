// A built section's "TrackSegment" entity and its children along the section's curve: tube
// supports from the mesh group's support parts, collision hulls and spatial entries from its
// profile parts, each hull the profile swept between two consecutive samples.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Game::TrackLib
{
class RailCurve;
class TrackHolderWorld;
class TrackMesh;
struct TrackMeshBone;
struct TrackMeshPart;

// A bone's or part's kept value as the float its bits hold.
inline float TrackKeptFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

namespace TrackSegment
{
// Samples of a bone along a curve: count factor x ceil(length / (spacing x count factor)); 0 when
// that is not finite, below 1 or past the section sample limit.
float BoneSampleCount(const TrackMeshBone& bone, float length);
// Replaces the segment in the slot (its old entity's destruction queued first) and creates its
// children for the state.
void Create(TrackHolderWorld& world, EntityID sectionEntity, uint64_t token, const TrackMesh& mesh,
            const fStringA& meshGroup, const RailCurve& curve, uint32_t state, EntityID& segmentSlot);
void CreateTubeSupports(TrackHolderWorld& world, EntityID segment, uint64_t token, const TrackMeshPart& part,
                        const TrackMeshBone& bone, const RailCurve& curve);
void CreateHulls(TrackHolderWorld& world, EntityID segment, uint64_t token, uint32_t state, const TrackMeshPart& part,
                 const TrackMeshBone& bone, const RailCurve& curve);
void AppendSlice(const fTransform& a, const fTransform& b, const std::vector<fVector4>& profile, float margin,
                 std::vector<fVector4>& slice);
} // namespace TrackSegment
} // namespace Game::TrackLib
