// Track resource layout checks: names that key lookups must be present, optional names may be
// null, lists hold their counts, and a mesh has no more bones than 8-bit indices reach.
#include "Src/Game/Track/TrackResourceChecks.h"

#include "Src/Game/Track/TrackResourceRecords.h"

namespace Game::TrackLib
{
namespace
{
// The slot itself must pass before its text is judged; a null text then passes only where the name
// is optional.
bool TrackCheckName(const ResourceDataCheck& check, const char* const* slot, bool required)
{
    const char* text = nullptr;
    return check.Text(slot, text) && (text || !required);
}

bool TrackCheckList(const ResourceDataCheck& check, const TrackMeshNameList& list)
{
    return check.TextList(&list.names, list.count, false);
}
} // namespace

bool CheckTrackMeshData(const ResourceDataCheck& check, const void* data)
{
    // Size and alignment are checked before the cast, since the fields below are read straight
    // from the datum.
    if (!check.Holds(data, sizeof(TrackMeshRecord), alignof(TrackMeshRecord)))
        return false;
    const auto& mesh = *static_cast<const TrackMeshRecord*>(data);
    // A count of 256 passes and 257 is refused. Build would cut the list to 256 instead, and parts
    // naming a later bone would lose it.
    if (mesh.boneCount > kTrackMeshMaxBones || !TrackCheckName(check, &mesh.name, true) ||
        !TrackCheckName(check, &mesh.platformPrefab, false))
        return false;
    const TrackMeshBoneRecord* bones = nullptr;
    const TrackMeshPartRecord* parts = nullptr;
    const TrackMeshElementRecord* elements = nullptr;
    // The loops below read only through the pointers set here, so all three arrays must pass
    // first.
    if (!check.Array(&mesh.bones, mesh.boneCount, bones) || !check.Array(&mesh.parts, mesh.partCount, parts) ||
        !check.Array(&mesh.elements, mesh.elementCount, elements))
        return false;
    // The skeleton bone's name is required only when the bone names a model; without one, Build
    // uses the plain offset and never reads it.
    for (uint32_t i = 0; i < mesh.boneCount; ++i)
        if (!check.Visit() || !TrackCheckName(check, &bones[i].name, true) || !TrackCheckName(check, &bones[i].model, false) ||
            !TrackCheckName(check, &bones[i].bone, bones[i].model != nullptr))
            return false;
    // Only the presence of the bone names is checked, not that such bones exist; Build turns an
    // unmatched name into kNoBone.
    for (uint32_t i = 0; i < mesh.partCount; ++i)
        if (!check.Visit() || !TrackCheckName(check, &parts[i].name, true) || !TrackCheckName(check, &parts[i].model, false) ||
            !TrackCheckName(check, &parts[i].startBone, true) || !TrackCheckName(check, &parts[i].endBone, false))
            return false;
    for (uint32_t i = 0; i < mesh.elementCount; ++i)
    {
        const TrackMeshElementRecord& e = elements[i];
        if (!check.Visit() || !TrackCheckName(check, &e.name, true) || !TrackCheckList(check, e.common))
            return false;
        // All four variant lists are checked, because Build reads each of them for every named
        // element.
        for (const TrackMeshNameList& list : e.variants)
            if (!TrackCheckList(check, list))
                return false;
    }
    return true;
}

bool CheckTrackElementData(const ResourceDataCheck& check, const void* data)
{
    if (!check.Holds(data, sizeof(TrackElementRecord), alignof(TrackElementRecord)))
        return false;
    const auto& element = *static_cast<const TrackElementRecord*>(data);
    // The spline set name is the record's only pointer, so nothing else needs following.
    return TrackCheckName(check, &element.splineSetName, true);
}

bool CheckTrackSplineSetData(const ResourceDataCheck& check, const void* data)
{
    if (!check.Holds(data, sizeof(TrackSplineSetRecord), alignof(TrackSplineSetRecord)))
        return false;
    const auto& set = *static_cast<const TrackSplineSetRecord*>(data);
    const JoinPointData* points = nullptr;
    // The array is checked as a whole; its points are not visited one by one.
    return check.Array(&set.points, set.count, points);
}
} // namespace Game::TrackLib
