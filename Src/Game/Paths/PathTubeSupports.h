// Tube supports of elevated path parts: entities of the "TubeSupport" prefab below each part's
// spatial entry, placed along connected parts in the rhythm of the support spacing.
// Invariant: a part has supports exactly when it is in the distance map (parts of two or more
// ends, with the distance from their last support to each end) or in the set of parts supported
// without a rhythm (join parts, parts of one end or none); either entry goes with the part.
#pragma once

#include "Src/Game/Paths/PathGeometryUpdates.h"

#include <map>
#include <vector>

namespace Game::PathsLib
{
class PathSystem;
class PathFollowUpServices;

class PathTubeSupports final : public PathGroupGeometry
{
public:
    explicit PathTubeSupports(PathSystem& system) : m_system(system) {}

    void UpdateGroups(const PathRenderGroupArray& build, const PathRenderGroupArray& remove, PathChangeList* list,
                      bool commitCheck, bool passList) override;
    void PlacePartSupports(const PathPartRef& part, EntityID parent, const PathChangeList* list);
    void ForgetPartSupports(const IPathPart* part);
    bool HasSupports(const IPathPart* part) const;
    // Distance from the part's last support to each end, empty without a rhythm entry.
    std::vector<float> Distances(const IPathPart* part) const;

private:
    void CreateTubeSupport(const fVector3& position, const fVector3& direction, EntityID parent, bool queue,
                           const PathSupportData& data);

    PathSystem& m_system;
    std::map<const IPathPart*, std::pair<PathPartRef, std::vector<float>>> m_distances;
    std::map<const IPathPart*, PathPartRef> m_unspaced;
};
} // namespace Game::PathsLib
