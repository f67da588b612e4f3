// Building track mesh definitions: names resolve to indices once here, so the rail geometry
// works with indices and masks only.
#include "Src/Game/Track/TrackMesh.h"

#include "Src/Game/Track/TrackModelSource.h"
#include "Src/Game/Track/TrackResourceRecords.h"
#include "render/models/RenderObjectFrame.h"

#include <algorithm>
#include <cfloat>
#include <new>

namespace Game::TrackLib
{
namespace
{
using TrackNameMap = fHashMap<const char*, uint32_t>;

// All four lanes change sign, so this suits direction rows but not a position, whose lane 3 must
// stay 1.
fVector3 TrackMeshNegate(const fVector3& v)
{
    return fVector3(v.m * _mm_set1_ps(-1.0f));
}

// Null names and names that match no part add no bit. Part 3 sets bit 3 (mask 8), and so does part
// 35, since 35 % 32 = 3.
uint32_t TrackMeshListMask(const TrackMeshNameList& list, const TrackNameMap& parts)
{
    uint32_t mask = 0;
    for (uint64_t i = 0; i < list.count; ++i)
        if (const uint32_t* index = list.names[i] ? parts.Find(list.names[i]) : nullptr)
            mask |= 1u << (*index % 32u);
    return mask;
}

// A null or unknown name gives kNoBone, so it cannot be mistaken for bone 0.
uint8_t TrackMeshBoneIndex(const char* name, const TrackNameMap& bones)
{
    const uint32_t* index = name ? bones.Find(name) : nullptr;
    return index ? uint8_t(*index) : TrackMeshPart::kNoBone;
}
} // namespace

TrackExtrusionParameters DefaultTrackExtrusionParameters()
{
    // The distances are stored squared: 75 * 75 = 5625, 250 * 250 = 62500, 500 * 500 = 250000.
    return TrackExtrusionParameters{{{0, 1, 1, 5625.0f}, {1, 2, 2, 62500.0f}, {2, 4, 4, 250000.0f}}};
}

void TrackMesh::Build(const TrackMeshRecord& resource, const TrackModelSource& models, const TrackModelBones* bones,
                      EntityID entity, const TrackExtrusionParameters& parameters)
{
    // A second Build must start empty: resize keeps entries that already exist, and old elements
    // would stay in the map.
    Release();
    m_parameters = parameters;
    ExtrusionLodLevel levels[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        const TrackExtrusionLevel& l = parameters.levels[i];
        levels[i] = {int32_t(l.level), int32_t(l.divisorA), int32_t(l.divisorB), l.squaredDistance};
    }
    // The manager must exist before the parts loop, which acquires its mesh entries from it.
    m_extrusion.Assign(new ExtrusionManager(RenderObjectFrame::ClientExtrusionDesc(nullptr, levels, 3)));
    m_extrusion->SetMaterialContext(models.MaterialResources(entity));
    m_name = fStringA(resource.name ? resource.name : "");

    // All bones are entered before the first part is read, so a part may name a bone anywhere in
    // the list.
    TrackNameMap boneNames;
    m_bones.resize(std::min(resource.boneCount, kTrackMeshMaxBones));
    for (uint32_t i = 0; i < m_bones.size(); ++i)
    {
        const TrackMeshBoneRecord& record = resource.bones[i];
        TrackMeshBone& bone = m_bones[i];
        bone.frame.R = fVector3(1.0f, 0.0f, 0.0f, 0.0f);
        bone.frame.U = fVector3(0.0f, 1.0f, 0.0f, 0.0f);
        bone.frame.F = fVector3(0.0f, 0.0f, 1.0f, 0.0f);
        bone.frame.P = fVector3(record.offset[0], record.offset[1], 0.0f, 1.0f);
        fTransform skeletal;
        // A bone whose model or skeleton bone is missing keeps its plain offset.
        if (record.model && bones && bones->FindBoneModelTransform(entity, record.model, record.bone ? record.bone : "", skeletal))
        {
            const fTransform f = bone.frame;
            bone.frame.R = skeletal.TransformDirection(f.R);
            bone.frame.U = skeletal.TransformDirection(f.U);
            bone.frame.F = skeletal.TransformDirection(f.F);
            bone.frame.P = fVector3(fLane::WithW(skeletal.TransformPoint(f.P), 1.0f));
        }
        // Each flag negates two axes, which is a half turn and keeps the frame's handedness. With
        // both set (12), F flips twice and comes back, leaving R and U negated.
        if (record.flags & 8)
        {
            bone.frame.U = TrackMeshNegate(bone.frame.U);
            bone.frame.F = TrackMeshNegate(bone.frame.F);
        }
        if (record.flags & 4)
        {
            bone.frame.R = TrackMeshNegate(bone.frame.R);
            bone.frame.F = TrackMeshNegate(bone.frame.F);
        }
        bone.kept[0] = record.kept[0];
        bone.kept[1] = record.kept[1];
        bone.flags = record.flags;
        if (record.name)
            boneNames.Insert(record.name, i);
    }

    TrackNameMap partNames;
    m_parts.resize(resource.partCount);
    std::vector<fVector4> vertices;
    for (uint32_t j = 0; j < resource.partCount; ++j)
    {
        const TrackMeshPartRecord& record = resource.parts[j];
        TrackMeshPart& part = m_parts[j];
        part.model = fStringA(record.model ? record.model : "");
        part.kind = record.kind;
        part.kept = record.kept;
        part.startBone = TrackMeshBoneIndex(record.startBone, boneNames);
        // Only a null end name falls back to the start bone; an end name that matches no bone
        // gives kNoBone.
        part.endBone = record.endBone ? TrackMeshBoneIndex(record.endBone, boneNames) : part.startBone;
        // Entered before the early exits below, so a part without a mesh still has its bit in the
        // element masks.
        if (record.name)
            partNames.Insert(record.name, j);
        if (record.kind == kKindNoMesh || !record.model)
            continue;
        // GetModelVertices appends, so the buffer shared by the parts must be emptied first.
        vertices.clear();
        if (!models.GetModelVertices(entity, record.model, vertices))
            continue;  // a missing model leaves the part without mesh and length
        if (record.kind == kKindSupportProfile)
        {
            part.supportPoints.reserve(vertices.size() / 2);
            for (const fVector4& v : vertices)
                if (v.Z() > 0.0f)
                    part.supportPoints.push_back(v);
            continue;
        }
        float zMin = FLT_MAX, zMax = -FLT_MAX;
        for (const fVector4& v : vertices)
        {
            zMin = std::min(zMin, v.Z());
            zMax = std::max(zMax, v.Z());
        }
        // Without vertices zMin and zMax still hold their start values, so their difference would
        // be meaningless. Vertices from z = -0.5 to 1.5 give 2.
        part.length = vertices.empty() ? 0.0f : zMax - zMin;
        if (const void* drawn = models.FindDrawnModel(entity, record.model))
            part.mesh = m_extrusion->AcquireMeshEntry(drawn, uint8_t(record.kind > 2 ? 1 : 0));
    }

    for (uint32_t e = 0; e < resource.elementCount; ++e)
    {
        const TrackMeshElementRecord& record = resource.elements[e];
        if (!record.name)
            continue;
        // The common parts go into all four masks: common 1 with a variant list of 6 gives 7.
        const uint32_t common = TrackMeshListMask(record.common, partNames);
        TrackPartMasks masks;
        for (uint32_t k = 0; k < 4; ++k)
            masks.mask[k] = common | TrackMeshListMask(record.variants[k], partNames);
        m_elements[fStringA(record.name)] = masks;
    }
}

void TrackMesh::Release()
{
    m_name.Release();
    m_elements.Clear();
    // The parts drop their mesh entries before the manager that handed them out is let go below.
    m_parts.clear();
    m_bones.clear();
    m_extrusion.Reset();
}

uint32_t TrackMesh::PartMask(const fStringA& elementName, uint32_t a, uint32_t b) const
{
    const TrackPartMasks* masks = m_elements.Find(elementName);
    // a must be 0 or 1: a = 1, b = 1 gives index 3, but a = 2, b = 0 would give 2, the same mask
    // as a = 0, b = 1.
    const uint32_t index = a + 2u * b;
    return masks && index < 4 ? masks->mask[index] : 0u;
}

TrackRepeatLayout TrackMesh::RepeatLayout(const TrackMeshPart& part, int32_t n)
{
    // Kinds 4 and 5 split n repeats into even and odd places, kinds 6 to 8 into three interleaved
    // sets. For n = 7, kind 6 gives 0, 3, 6, kind 7 gives 1, 4 and kind 8 gives 2, 5. Kind 9 is
    // the first place, 11 the last, 10 those between.
    switch (part.kind)
    {
    case 4: return {0, (n + 1) / 2, 2};
    case 5: return {1, n / 2, 2};
    case 6: return {0, (n + 2) / 3, 3};
    case 7: return {1, (n + 1) / 3, 3};
    case 8: return {2, n / 3, 3};
    case 9: return {0, 1, 1};
    case 10: return {1, n - 2, 1};
    case 11: return {n - 1, 1, 1};
    default: return {0, n, 1};
    }
}
} // namespace Game::TrackLib
