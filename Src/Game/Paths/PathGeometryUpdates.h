// The geometry follow-ups of a path system: every commit regroups the changed parts at once and
// queues a geometry request; the frame's geometry step redraws the preview list, then applies the
// requests in order: render geometry and supports of the changed groups, end caps, terrain decals
// of grounded parts, and one 'pgum' per request telling the render side what changed.
// Invariant: after a step, the decal map holds exactly the grounded parts drawn on the terrain,
// and every committed drawn part is in one committed render group.
#pragma once

#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathRenderGroups.h"
#include "Src/Game/Paths/PathRenderServices.h"

#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace Game::PathsLib
{
class PathSystem;

// The builders a geometry step drives per group (render geometry, tube supports).
class PathGroupGeometry
{
public:
    // `list` is the change list the groups are read against (null: the committed network).
    virtual void UpdateGroups(const PathRenderGroupArray& build, const PathRenderGroupArray& remove,
                              PathChangeList* list, bool commitCheck, bool passList) = 0;

protected:
    ~PathGroupGeometry() = default;
};

class PathGeometryUpdates
{
public:
    // A committed part's spatial shapes: shown (elevated too when not grounded) or hidden, and
    // whether the preview hides it.
    void SetPartShown(const IPathPart* part, bool shown, bool hiddenByPreview);
    explicit PathGeometryUpdates(PathSystem& system) : m_system(system), m_groups(system) {}

    void SetServices(PathRenderServices* services) { m_services = services; }
    // The path system's handle in the path render table, which its 'pgum' messages name.
    void SetRenderHandle(int32_t handle) { m_renderHandle = handle; }
    int32_t RenderHandle() const { return m_renderHandle; }
    PathRenderServices* Services() const { return m_services; }
    // Render geometry (14.109's builder) and supports; not owned, either may be missing.
    void SetGroupGeometry(PathGroupGeometry* render, PathGroupGeometry* supports)
    {
        m_render = render;
        m_supports = supports;
    }

    // At the end of a commit: the groups are recomputed and committed, and a request queued.
    void QueueCommit(PathChangeList* list, const std::vector<PathPartRef>& added,
                     const std::vector<PathPartRef>& removed);
    // The frame's geometry step with the path system's current preview list (may be null).
    void Update(PathChangeList* preview);
    // Whether a list's preview is drawn though it cannot be committed.
    bool IsPreviewDrawable(PathChangeList& list);

    const PathRenderGroups& Groups() const { return m_groups; }
    uint64_t PendingRequests() const { return m_requests.size(); }
    // Grounded parts painted on the terrain, with their decal ids.
    const std::map<const IPathPart*, std::pair<PathPartRef, uint64_t>>& Decals() const { return m_decals; }
    const PathRenderGroupArray& PreviewGroups() const { return m_previewGroups; }
    PathChangeList* DrawnPreview() const { return m_drawnPreview.Get(); }

private:
    // The parts the commit applied are kept apart from the list: an undo applies the list's sets
    // the other way round through a working list that names only the parts coming back, so the
    // list alone cannot tell which drawings (and decals) to drop.
    struct Request
    {
        PathChangeListRef list;
        std::vector<PathPartRef> added;
        std::vector<PathPartRef> removed;
        PathRenderGroupArray build;
        PathRenderGroupArray remove;
    };

    void ApplyGeometryRequest(Request& request);
    void UpdatePreviewGeometry(PathChangeList* oldList, PathChangeList* newList);
    void RebuildEndCaps(const PathRenderGroupArray& built, const PathRenderGroupArray& removed,
                        const PathChangeList* list);
    bool Draws(const IPathPart& part) const;
    void RecordAddedPart(const PathPartRef& part, PathGeometryUpdatePayload& payload);
    void RecordRemovedPart(const PathPartRef& part, PathGeometryUpdatePayload& payload);
    void AddTerrainDecal(const PathPartRef& part, int32_t state);
    void RemoveTerrainDecal(const IPathPart* part);
    // Draws a part in a state again: a grounded part's decal replaced, any other dropped and
    // entered with the state and shown.
    void Redraw(const PathPartRef& part, int32_t state, PathGeometryUpdatePayload& payload);
    void Post(const PathGeometryUpdatePayloadRef& payload);

    PathSystem& m_system;
    PathRenderGroups m_groups;
    PathRenderServices* m_services = nullptr;
    int32_t m_renderHandle = -1;  // none until the render side knows the system
    PathGroupGeometry* m_render = nullptr;
    PathGroupGeometry* m_supports = nullptr;
    std::deque<Request> m_requests;
    PathRenderGroupArray m_previewGroups;
    PathRenderGroupArray m_previewReplaced;
    PathChangeListRef m_drawnPreview;
    std::unordered_map<const PathChangeList*, uint8_t> m_drawable;
    std::map<const IPathPart*, std::pair<PathPartRef, uint64_t>> m_decals;
    std::unordered_set<const IPathPart*> m_changed;
    PathPartSet m_colliding;
};
} // namespace Game::PathsLib
