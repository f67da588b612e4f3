// PathChangeList: the parts one edit adds, removes and marks as colliding, against one path system,
// with its own connection overlay and a commit check cached against the spatial database's
// revision. It is an undo operation whose steps drive the path system. All state is guarded by
// the list's lock: changes and cache recomputation exclusive, plain queries shared.
#pragma once

#include "Src/Game/Paths/PathCommitQueue.h"
#include "Src/Game/Paths/PathPartSet.h"
#include "Src/Game/Paths/PathWorldServices.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fReadWriteLock.h"
#include "undo/Operation.h"

#include <unordered_set>

namespace Game::PathsLib
{
class PathSystem;
class PathChangeList;
using PathChangeListRef = fRefHandle<PathChangeList>;

// Why the commit check refused a part (the first reason found for it).
enum class PathCommitRefusal : uint8_t
{
    None,
    InvalidShape,      // the builder cannot make the part (its ends, widths or bends)
    BlockedByEntity,   // its hulls meet an entity that is neither removed nor its join target
    OverlapsListPart,  // it meets another part added by the same list
    GroundNotOk,       // grounded, and the ground under it is too steep
    NoGround,          // grounded, and there is no ground under part of it
};

struct PathCommitCheckCache
{
    static constexpr uint64_t kNothingComputed = ~uint64_t(0);
    uint64_t key = kNothingComputed;
    bool valid = true;
    bool result = false;
    PathCommitRefusal refusal = PathCommitRefusal::None;
    std::unordered_set<EntityID> collidingEntities;
};

class PathChangeList final : public Kestro::Undo::Operation
{
public:
    PathChangeList(uint32_t revision, PathSystem* system);

    // Copies sets, overlay, caches, frozen result and the delete-operation flag; the frozen flag
    // only when asked (the path system's preview copy asks).
    PathChangeListRef CreateCopy(bool copyFrozen) const;
    // Takes revision, sets, caches and overlay of the other list; a frozen list's frozen result is
    // computed afresh from the new contents.
    void CopyFrom(const PathChangeList& other);

    void AddPathPart(const PathPartRef& part, bool connect);
    void AddPathParts(const std::vector<PathPartRef>& parts);
    void AddPathPartsFromSet(const PathPartSet& parts);
    void RemovePathPart(const PathPartRef& part);
    void RemovePathParts(const std::vector<PathPartRef>& parts);
    void RemovePathPartsFromSet(const PathPartSet& parts);
    void AddPathPartToCollisions(const PathPartRef& part);
    void RemovePathPartFromCollisions(const PathPartRef& part);

    bool CanCommit();
    std::unordered_set<EntityID> GetCollidingEntities();
    void GetCollidingParts(PathPartSet& out);
    // True when entities blocked the list, or when collision parts are marked.
    bool IsColliding();
    bool CanCommitPart(const PathPartRef& part, const std::vector<PathPartRef>& joinParts);
    // One line naming why the last check refused the list (its first refused part, where it stands
    // and why); empty when the check accepted it. A refused preview logs it as a warning.
    fStringA DescribeRefusal();
    std::vector<PathPartRef> GetPartGroup(const PathPartRef& part) const;

    // Undo steps. Taken while a world frame's tasks may read the network, a step waits in the
    // system's commit queue (holding its view) for the frame's apply point.
    void Do(Kestro::Undo::CompletionView view) override;
    void Undo(Kestro::Undo::CompletionView view) override;
    void Preview(Kestro::Undo::CompletionView view) override;
    void CancelPreview(Kestro::Undo::CompletionView view) override;
    void CommitPreview(Kestro::Undo::CompletionView view) override;
    Kestro::Undo::CommitCheck CanCommitPreview() override;
    // Runs the step on the system now (the commit queue's apply).
    void RunStep(PathCommitStep step);

    // Reads for the path system and tests. Callers on other threads take the lock around them.
    fReadWriteLock& Lock() const { return m_lock; }
    uint32_t Revision() const { return m_revision; }
    PathSystem* System() const { return m_system; }
    const PathPartSet& AddedParts() const { return m_added; }
    const PathPartSet& RemovedParts() const { return m_removed; }
    const PathPartSet& CollisionParts() const { return m_collisions; }
    const PathConnectionMap& Overlay() const { return m_overlay; }
    const PathConnectionMap& Snapshot() const { return m_snapshot; }
    bool IsFrozen() const { return m_frozen; }
    bool IsFromDeleteOperation() const { return m_fromDelete; }
    void SetFromDeleteOperation(bool v) { m_fromDelete = v; }
    bool ChangesAnything() const { return !m_added.IsEmpty() || !m_removed.IsEmpty(); }
    // The link at one end in the overlay: false when the overlay has no entry for the part.
    bool OverlayLink(const IPathPart* part, uint64_t end, PathPartRef& out) const;

private:
    ~PathChangeList() override = default;

    void AddPart(const PathPartRef& part, bool connect);
    void RemovePart(const PathPartRef& part);
    void Invalidate();
    // True when the system's commit queue took the step.
    bool Deferred(PathCommitStep step, Kestro::Undo::CompletionView& view);
    // Before the list's first commit: the committed connections of the overlay's parts, which
    // undo restores.
    void TakeSnapshotOnce();
    // The overlay entry of a neighbour, seeded from the committed connections; null when the
    // neighbour is neither in the overlay nor connected in the system and `create` is false.
    PathConnectionEntry* EnsureNeighbourEntry(const PathPartRef& part, bool create);
    // Under the exclusive lock: the cached answer for the current revision, or a recomputation.
    bool ComputeLocked();
    // Before the list's check: every hull query of the added parts whose cached answers are stale,
    // asked of the world at once (m_firstHull and m_hullHits).
    void BatchHullQueriesLocked(uint64_t key);
    // `addedBounds`, when given, holds the bounds of the added parts in their order: the whole
    // list's check reads them once instead of twice per pair of parts. `hullHits`, when given,
    // holds the commit filter's hits of each of the part's hulls in order (the list's batch).
    bool CanCommitPartLocked(const PathPartRef& part, const std::vector<PathPartRef>& joinParts, uint64_t key,
                             const PathPartBounds* addedBounds = nullptr,
                             const std::vector<EntityID>* hullHits = nullptr);
    bool IsBlockingHit(const PathPartRef& part, EntityID hit, const std::vector<PathPartRef>& joinParts) const;
    bool IsOutsideJoinTarget(const IPathPart& joinPart, EntityID hit) const;
    uint64_t SpatialKey() const;

    uint32_t m_revision;
    PathSystem* m_system;
    PathPartSet m_added;
    PathPartSet m_removed;
    PathPartSet m_collisions;
    bool m_frozen = false;
    bool m_frozenResult = false;
    bool m_fromDelete = false;
    PathCommitCheckCache m_listCache;
    // Each entry pins its part, so a cache never answers for a later part at the same address.
    struct PartCache
    {
        PathPartRef part;
        PathCommitCheckCache cache;
    };
    std::map<const IPathPart*, PartCache> m_partCaches;
    // Scratch of the commit check, under the exclusive lock: the hulls' hits and the added parts'
    // bounds, kept so a check allocates nothing once they have grown.
    std::vector<EntityID> m_hitScratch;
    std::vector<PathPartBounds> m_boundsScratch;
    // The list's batch of hull queries: the placed points of the parts to check, one query and
    // hit list per hull, and each added part's first hull (-1: not in the batch).
    std::vector<fVector3> m_pointScratch;
    std::vector<PathWorldServices::HullQuery> m_hullQueries;
    std::vector<std::vector<EntityID>> m_hullHits;
    std::vector<int64_t> m_firstHull;
    PathConnectionMap m_overlay;
    PathConnectionMap m_snapshot;
    bool m_snapshotTaken = false;
    mutable fReadWriteLock m_lock;
};
} // namespace Game::PathsLib
