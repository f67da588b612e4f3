// Spatial entry requests of committed parts.
#include "Src/Game/Paths/PathSpatialEntry.h"

#include <cstdio>

namespace Game::PathsLib
{
// Index 3 with the array "Vertices" gives "3/Vertices". A null array name leaves nothing after the
// slash, and text beyond 95 characters is cut off.
std::string PathSpatialEntryRequest::VertexPath(uint32_t i) const
{
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "%u/%s", i, vertexArray ? vertexArray : "");
    return buffer;
}

std::vector<PathSpatialEntryRequest> MakePathSpatialEntryRequests(const IPathPart& part)
{
    const bool grounded = part.IsGrounded();
    const PathCollisionHulls* hulls = part.GetCollisionHulls();
    std::vector<PathSpatialEntryRequest> requests;
    PathSpatialEntryRequest own;
    own.prefabName = grounded ? "PathPart" : "ElevatedPathPart";
    own.position = *part.Centre();
    own.vertexArray = "SpatialDatabase/Vertices";
    // Points into the part's own hull list, so the requests can be used only while the part lives
    // and its hulls stay unchanged.
    own.vertices = hulls && !hulls->IsEmpty() ? &(*hulls)[0] : nullptr;
    requests.push_back(own);
    // Starts at 1 because hull 0 went to the part's entity: three hulls give three requests.
    for (uint64_t j = 1; hulls && j < hulls->Count(); ++j)
    {
        PathSpatialEntryRequest child;
        child.prefabName = grounded ? "PathSpatialEntryChild" : "ElevatedPathSpatialEntryChild";
        child.childOfPart = true;
        child.vertexArray = "Vertices";
        child.vertices = &(*hulls)[j];
        requests.push_back(child);
    }
    return requests;
}
} // namespace Game::PathsLib
