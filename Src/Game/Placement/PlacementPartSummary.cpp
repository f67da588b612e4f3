// Describes placement parts; reads a world file's parts into an offline manager.
#include "Src/Game/Placement/PlacementPartSummary.h"

#include "Src/Game/Placement/OfflinePlacementWorld.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Scenery/PlacementPartData.h"

namespace Game::PlacementLib
{
namespace
{
// Builds the text by visiting every part of a manager with a callback that appends to one shared
// string, choosing the wording by the type id of the part's committed data. For a world file it
// first loads the file into a manager that exists only for the call, then describes that manager
// the same way. The manager has to be initialised with the serialisation before the load, and
// counted and described before it goes out of scope.
void AppendIds(fStringA& text, const fArray<int32_t>& ids, bool& first)
{
    for (uint64_t i = 0; i < ids.Count(); ++i)
    {
        // The caller's flag carries over from one list to the next, so grid members 3 and 4
        // followed by non-grid member 7 give "3,4,7" with no gap or doubled comma.
        text.AppendCString(first ? "" : ",");
        text.Append(String::Format("%d", ids[i]));
        first = false;
    }
}
} // namespace

fStringA DescribePlacementParts(const PlacementPartManager& parts)
{
    fStringA text;
    parts.ForEachPart(
        [](void* context, PlacementPart& part) {
            fStringA& out = *static_cast<fStringA*>(context);
            // Text already present means an earlier part was written, so the separator never leads
            // the line.
            if (!out.IsEmpty())
                out.AppendCString("; ");
            out.Append(String::Format("%d ", part.GetPlacementID()));
            const PlacementPartDataRef data = part.GetCommittedData();
            if (!data)
                out.AppendCString("without data");
            else if (data->IsA(BuildingGroupPartData::kTypeId))
            {
                const auto& group = static_cast<const BuildingGroupPartData&>(*data);
                out.AppendCString("group of ");
                bool first = true;
                AppendIds(out, group.gridMembers, first);
                AppendIds(out, group.nonGridMembers, first);
            }
            else if (data->IsA(ModularSceneryPartData::kTypeId))
            {
                const auto& piece = static_cast<const ModularSceneryPartData&>(*data);
                out.Append(String::Format("%s kind %u at (%.2f, %.2f, %.2f)", piece.resourceName.CStr(),
                                      unsigned(piece.GetKind()), double(piece.position.X()), double(piece.position.Y()),
                                      double(piece.position.Z())));
                if (piece.buildingGroupPartID != kNoPlacementID)
                    out.Append(String::Format(" in %d", piece.buildingGroupPartID));
            }
            else
                out.Append(String::Format("kind %u", unsigned(data->GetKind())));
        },
        &text);
    return text;
}

bool DescribePlacementPartsInWorldFile(const fStringA& path, fStringA& description, uint64_t& partCount)
{
    OfflinePlacementWorld world;
    Serialisation::WorldSerialisation serialisation;
    serialisation.Initialise(nullptr, nullptr, "PlacementPartsReadBack");
    bool loaded = false;
    {
        PlacementPartManager parts;
        parts.Init(&world, &serialisation, &world);
        loaded = serialisation.LoadWorldFromFile(path);
        // Count and description are filled in even when the load fails; callers must look at the
        // result before relying on them.
        partCount = parts.PartCount();
        description = DescribePlacementParts(parts);
    }
    return loaded;
}
} // namespace Game::PlacementLib
