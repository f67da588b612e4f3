// The entity requests that make a committed part's spatial entry: one entity for the part (hull 0)
// and one child per further hull, each carrying its hull's vertices as an array property. The
// world's adapter turns these into prefab creation requests.
#pragma once

#include "Src/Game/Paths/IPathPart.h"

#include <string>
#include <vector>

namespace Game::PathsLib
{
struct PathSpatialEntryRequest
{
    const char* prefabName = nullptr;  // "PathPart", "ElevatedPathPart" or a child prefab
    bool childOfPart = false;          // parented to the part's entity, placed at (0, 0, 0)
    fVector3 position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    const char* vertexArray = nullptr;  // "SpatialDatabase/Vertices" on the part, "Vertices" on a child
    const fArray<fVector3>* vertices = nullptr;  // relative to the part's centre; null for no hull

    // The property path of vertex i: "%i/%s" from i and the array's name.
    std::string VertexPath(uint32_t i) const;
};

// Request 0 is the part's entity; a part without hulls still gets it, with no vertices.
std::vector<PathSpatialEntryRequest> MakePathSpatialEntryRequests(const IPathPart& part);
} // namespace Game::PathsLib
