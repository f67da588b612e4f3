// Render groups of a path system: chains of spline segments (cut into pieces of at most 50 m,
// a closed loop into at least two) or single parts, regrouped from the parts a change list adds
// and removes. The groups are the unit of render geometry and support rebuilds.
// Invariant: the committed groups partition the drawn committed parts; a chain group holds
// connected segments in connection order, and never a whole closed loop.
#pragma once

#include "Src/Game/Paths/IPathPart.h"
#include "kestro/src/core/refcount/fRefCounted.h"

#include <unordered_map>
#include <vector>

namespace Game::PathsLib
{
class PathSystem;
class PathChangeList;

class PathRenderGroup final : public fRefCounted
{
public:
    std::vector<PathPartRef> parts;
};
using PathRenderGroupRef = fRefHandle<PathRenderGroup>;
using PathRenderGroupArray = std::vector<PathRenderGroupRef>;

// Chain length below which a chain stays one group (per group of a cut chain: length / n).
inline constexpr float kPathRenderGroupLength = 50.0f;

class PathRenderGroups
{
public:
    explicit PathRenderGroups(const PathSystem& system) : m_system(system) {}

    // Fills the groups to build and the committed groups they replace from a list's added and
    // removed parts; `list` is the overlay the connections are read through.
    void ComputeRenderGroups(const std::vector<PathPartRef>& added, const std::vector<PathPartRef>& removed,
                             PathRenderGroupArray& toBuild, PathRenderGroupArray& toRemove,
                             const PathChangeList* list) const;
    // Makes computed groups the committed ones: the removed groups' parts leave the map, the built
    // groups' parts enter it.
    void Commit(const PathRenderGroupArray& built, const PathRenderGroupArray& removed);

    // The committed group of a part, or null.
    PathRenderGroup* GroupOf(const IPathPart* part) const;
    const std::unordered_map<const IPathPart*, PathRenderGroupRef>& PartGroups() const { return m_partGroups; }

    // A chain may run from `part` on to `next`: a segment of at most two ends with the same queue
    // flag, material, grounding and extrusion on the side that draws.
    static bool CanChain(const IPathPart& part, const IPathPart& next);
    // Chord length of a two-ended part, the centre width of a dead end.
    static float ChainLength(const IPathPart& part);

private:
    const PathSystem& m_system;
    std::unordered_map<const IPathPart*, PathRenderGroupRef> m_partGroups;
};
} // namespace Game::PathsLib
