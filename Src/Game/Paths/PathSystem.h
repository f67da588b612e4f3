// PathSystem: the committed path network of one entity: its parts, their spatial-entry entities,
// the connections between their ends and the revision. It has no lock: it changes on the main
// game thread while no world frame task reads it; the undo steps of its change lists taken during
// a frame (scripts beside the frame tasks, the undo manager's frame step) wait in its commit queue
// for the frame's apply point.
// Invariant: a part is committed exactly when it is in the committed parts, and its entity maps
// back to it; links are symmetric (A's end i holds B exactly when B's end j holds A, j being B's
// closest end to A's end i).
#pragma once

#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathEditRecords.h"
#include "Src/Game/Paths/PathGeometryUpdates.h"
#include "Src/Game/Paths/PathPartBuilder.h"
#include "Src/Game/Paths/PathRenderGeometry.h"
#include "Src/Game/Paths/PathRideQueues.h"
#include "Src/Game/Paths/PathScratch.h"
#include "Src/Game/Paths/PathTubeSupports.h"
#include "Src/Game/Paths/PathWorldServices.h"
#include "kestro/src/core/containers/fHashMap.h"

#include <atomic>

namespace Game::PathsLib
{
class PathSystem
{
public:
    PathSystem(EntityID entity, PathWorldServices* world, const PathTerrainServices* terrain = nullptr);
    virtual ~PathSystem();
    PathSystem(const PathSystem&) = delete;
    PathSystem& operator=(const PathSystem&) = delete;

    PathChangeListRef CreateChangeList();

    // Uncommitted state: the list's added parts count as present, its removed parts as absent and
    // its overlay comes before the committed connections.
    bool FindPart(const fVector3& position, PathPartRef& outPart, uint64_t& outEnd, const PathChangeList* list,
                  const IPathPart* excluded = nullptr) const;
    bool GetConnectedPart(const PathPartRef& part, uint64_t end, PathPartRef& outPart, uint64_t& outEnd,
                          const PathChangeList* list) const;
    // Geometric search at an end: a part with an end within 0.001 horizontally and under 3 in height.
    bool FindConnectedPartAt(const PathPartRef& part, uint64_t end, PathPartRef& outPart, uint64_t& outEnd,
                             const PathChangeList* list) const;
    // Parts in the prism of the polygon between heights -halfHeight and +halfHeight, placed by the
    // transform: committed parts hit by the prism (not removed by the list), then the list's and
    // the last loaded list's added parts that intersect the placed polygon.
    void FindPartsInRegion(PathPartSet& out, const PathOutline& polygon, float halfHeight, const fTransformQ& transform,
                           const PathChangeList* list, const IPathPart* excluded) const;
    // The same search into a list (members already in `out` are not added again), for the
    // frequent small searches of path editing: no set is built.
    void FindPartsInRegion(std::vector<PathPartRef>& out, const fVector3* polygon, uint64_t count, float halfHeight,
                           const fTransformQ& transform, const PathChangeList* list, const IPathPart* excluded) const;
    // The same search answering the references the system and the lists hold, none counted (the
    // join search's, on every drag), for a caller that holds `list`'s lock and the last loaded
    // list's (shared) itself: the references stay valid while it does and commits nothing.
    void FindPartsInRegion(std::vector<const PathPartRef*>& out, const fVector3* polygon, uint64_t count,
                           float halfHeight, const fTransformQ& transform, const PathChangeList* list,
                           const IPathPart* excluded) const;
    // The committed part whose spatial entry is the entity or one of its ancestors.
    PathPartRef FindPartByEntity(EntityID entity) const;

    void PrepareChanges(PathChangeList& list, bool backwards);
    void ApplyChanges(const PathPartSet& add, const PathPartSet& remove, Kestro::Undo::CompletionView* token,
                      PathChangeList* list, bool immediate);
    void Revert(PathChangeList& list, bool backwards, Kestro::Undo::CompletionView* token, bool immediate);
    void SetPreviewChangeList(PathChangeList* list);
    // Clears the preview whatever list is passed.
    void ClearPreviewChangeList(PathChangeList* list);
    void SetVoxelTerrain(EntityID terrain);
    // The path resources the builder reads (extrusion widths); not owned.
    void SetResources(const PathResourceSource* resources) { m_builder.SetResources(resources); }
    // Builds the connections of a loaded list's parts from their ends (each link once).
    void ConnectLoadedParts(PathChangeList& list);

    EntityID Entity() const { return m_entity; }
    // The crowd reads the revision beside the commits that move it, so it is atomic; it wraps.
    uint32_t Revision() const { return m_revision.load(std::memory_order_acquire); }
    void AddRevision(int32_t delta) { m_revision.fetch_add(uint32_t(delta), std::memory_order_acq_rel); }
    bool IsCommitted(const IPathPart* part) const { return part && m_committed.Contains(part); }
    EntityID EntryOf(const IPathPart* part) const;
    uint64_t CommittedCount() const { return m_committed.Size(); }
    std::vector<PathPartRef> CommittedParts() const;
    const PathConnectionMap& Connections() const { return m_connections; }
    const PathPartBuilder& Builder() const { return m_builder; }
    PathWorldServices* World() const { return m_world; }
    PathChangeList* PreviewList() const { return m_preview.Get(); }
    PathChangeList* LastLoadedList() const { return m_lastLoaded.Get(); }
    // Keeps a copy of the context as the queue context (queue path types) or the path context,
    // on this system and with a new empty list of its own.
    void StorePathEditContext(const PathEditContext& context);
    const PathEditContext& PathContext() const { return m_pathContext; }
    const PathEditContext& QueueContext() const { return m_queueContext; }

    // Commits the load's parts at once (immediate apply): connections from the saved map when the
    // system has connections already, else computed from the ends.
    void SetConnectionsFromLoad(const PathConnectionMap& saved, PathChangeList& list);
    // The second phase of a load: the saved committed parts enter without connecting (join parts
    // of no join kind are dropped), connections follow SetConnectionsFromLoad, and the parts are
    // applied at once and their geometry posted; the revision goes up by one when anything was added.
    // `keepAsLastLoaded` (a load completing under a request token) keeps the list as the last
    // loaded one, whose added parts region searches still see.
    void CommitLoadedParts(const std::vector<PathPartRef>& parts, const PathConnectionMap& saved,
                           Kestro::Undo::CompletionView* token, bool keepAsLastLoaded = false);
    // The frame's geometry step: redraws the preview list, then the commits' geometry requests.
    void UpdateChangedPartGeometry() { m_geometry.Update(m_preview.Get()); }
    PathGeometryUpdates& Geometry() { return m_geometry; }
    const PathGeometryUpdates& Geometry() const { return m_geometry; }
    PathTubeSupports& Supports() { return m_supports; }
    PathRenderGeometry& RenderGeometry() { return m_renderGeometry; }
    const PathRenderGeometry& RenderGeometry() const { return m_renderGeometry; }
    // Entities, entity lookups and crowd messages of the commit follow-ups; not owned (none: the
    // follow-ups that need them do nothing).
    void SetFollowUpServices(PathFollowUpServices* services) { m_rideQueues.SetServices(services); }
    PathFollowUpServices* FollowUpServices() const { return m_rideQueues.Services(); }
    PathRideQueues& RideQueues() { return m_rideQueues; }
    // The queue the change lists' undo steps wait in during a world frame; not owned (none: they
    // run at once).
    void SetCommitQueue(PathCommitQueue* queue) { m_commitQueue = queue; }
    // Storage for the join searches' candidate lists, reused from drag to drag.
    PathScratch<const PathPartRef*>& CandidateScratch() const { return m_candidateScratch; }
    PathCommitQueue* CommitQueue() const { return m_commitQueue; }
    // Commits whose geometry follow-ups have not run yet (the geometry step takes them).
    uint64_t PendingGeometryItems() const { return m_geometry.PendingRequests(); }

private:
    // The part whose entry is `entity` or an ancestor of it, as FindPartByEntity finds it, without
    // taking a reference (null when there is none); valid until the part is uncommitted.
    const PathPartRef* FindPartRefByEntity(EntityID entity) const;
    // FindPartsInRegion into either kind of list.
    template <class Found>
    void CollectPartsInRegion(std::vector<Found>& out, const fVector3* polygon, uint64_t count, float halfHeight,
                              const fTransformQ& transform, const PathChangeList* list, const IPathPart* excluded) const;
    struct CommittedEntry
    {
        PathPartRef part;
        EntityID entity = 0;
    };
    // Clears the links that point back at a part and erases its entry.
    void UnlinkFromConnections(const IPathPart* part);
    // Drops from the unindexed parts those the world's sphere query now finds at their first end.
    void DropIndexedParts();

    EntityID m_entity;
    PathWorldServices* m_world;
    // Looked up for every hit of a region search: fHashMap's multiply-based bucket choice, where the
    // standard map divides.
    fHashMap<EntityID, PathPartRef> m_entityMap;
    fHashMap<const IPathPart*, CommittedEntry> m_committed;
    // The committed parts in commit order: saves gather in this order, so a loaded network saves
    // back to the same bytes.
    PathPartSet m_committedOrder;
    std::atomic<uint32_t> m_revision{0};
    PathChangeListRef m_preview;
    PathChangeListRef m_lastLoaded;
    // Committed parts whose spatial entries the world may not answer for yet (their entities are
    // made over the next frames): the connection search looks at them beside its world query, so a
    // change list made in the frame of an earlier commit links to that commit's parts.
    PathPartSet m_unindexed;
    // Storage the region searches reuse from call to call (they run on every drag).
    mutable PathScratch<EntityID> m_hitScratch;
    mutable PathScratch<const PathPartRef*> m_candidateScratch;
    EntityID m_terrainEntity = 0;
    PathCommitQueue* m_commitQueue = nullptr;
    PathPartBuilder m_builder;
    PathEditContext m_pathContext;
    PathEditContext m_queueContext;
    PathConnectionMap m_connections;
    PathRideQueues m_rideQueues{*this};
    PathGeometryUpdates m_geometry{*this};
    PathTubeSupports m_supports{*this};
    PathRenderGeometry m_renderGeometry{*this};
};
} // namespace Game::PathsLib
