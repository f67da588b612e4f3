// Change list contents, the connection overlay, the cached commit check and the undo steps.
// Cache invariant: a cache answers only when valid and keyed by the current spatial revision; a
// previewed (frozen) list answers its frozen result, which every fresh computation replaces.
#include "Src/Game/Paths/PathChangeList.h"

#include "Src/Game/Paths/PathPlacedHull.h"
#include "Src/Game/Paths/PathSystem.h"
#include "kestro/src/core/log/fLog.h"

#include <cmath>
#include <deque>

namespace Game::PathsLib
{
namespace
{
// Holds a pending change as sets of added and removed parts, with an overlay of end links that
// differs from the system's committed links. Edits change the sets and the overlay under the
// exclusive lock and then drop the cached answers. CanCommit checks each added part for valid
// shape, blocking entities, overlap within the list and ground, and keeps the answer per part and
// for the list. Preview freezes that answer, and Do, Undo and the preview steps go through the
// commit queue if it takes them, or run at once through RunStep. Before a commit, the committed
// links the overlay replaces are saved for undo.
class ListExclusive
{
public:
    explicit ListExclusive(fReadWriteLock& l) : m_lock(l) { m_lock.AcquireExclusive(); }
    ~ListExclusive() { m_lock.ReleaseExclusive(); }

private:
    fReadWriteLock& m_lock;
};

// For methods that leave the list unchanged, and for the source list in CopyFrom. Anything that
// may write the caches needs ListExclusive, even when it looks like a query.
class ListShared
{
public:
    explicit ListShared(fReadWriteLock& l) : m_lock(l) { m_lock.AcquireShared(); }
    ~ListShared() { m_lock.ReleaseShared(); }

private:
    fReadWriteLock& m_lock;
};

// A walk up the hierarchy longer than this is a cycle, not a real chain of parents.
constexpr uint32_t kMaxHierarchyDepth = 1u << 16;

// Each text finishes the line built by DescribeRefusal. The one for a blocking entity ends in
// "entity" because the entity's id is appended after it.
const char* PathCommitRefusalText(PathCommitRefusal r)
{
    switch (r)
    {
    case PathCommitRefusal::None: break;
    case PathCommitRefusal::InvalidShape: return "its shape cannot be built";
    case PathCommitRefusal::BlockedByEntity: return "it collides with entity";
    case PathCommitRefusal::OverlapsListPart: return "it overlaps another part of the same change";
    case PathCommitRefusal::GroundNotOk: return "the ground under it is too steep";
    case PathCommitRefusal::NoGround: return "there is no ground under it";
    }
    return "";
}
} // namespace

KESTRO_LOG_CHANNEL(g_logPathCommits, "Paths");

PathChangeList::PathChangeList(uint32_t revision, PathSystem* system) : m_revision(revision), m_system(system) {}

// The copy does not receive the undo snapshot, so it takes its own at its first commit. Without
// copyFrozen it starts unfrozen, and the copied frozen result stays unused until a preview
// replaces it.
PathChangeListRef PathChangeList::CreateCopy(bool copyFrozen) const
{
    ListShared guard(m_lock);
    PathChangeListRef copy(new PathChangeList(m_revision, m_system));
    copy->m_added = m_added;
    copy->m_removed = m_removed;
    copy->m_collisions = m_collisions;
    copy->m_overlay = m_overlay;
    copy->m_listCache = m_listCache;
    copy->m_partCaches = m_partCaches;
    copy->m_frozenResult = m_frozenResult;
    copy->m_fromDelete = m_fromDelete;
    if (copyFrozen)
        copy->m_frozen = m_frozen;
    return copy;
}

void PathChangeList::CopyFrom(const PathChangeList& other)
{
    // Copying a list onto itself returns before locking, as it would otherwise take the same lock
    // twice.
    if (&other == this)
        return;
    ListExclusive guard(m_lock);
    {
        ListShared source(other.m_lock);
        m_revision = other.m_revision;
        m_added = other.m_added;
        m_removed = other.m_removed;
        m_collisions = other.m_collisions;
        m_listCache = other.m_listCache;
        m_partCaches = other.m_partCaches;
        m_overlay = other.m_overlay;
    }
    // Not through the frozen answer: the contents are new, so is the answer undo will commit by.
    if (m_frozen)
        m_frozenResult = ComputeLocked();
}

// Has to follow each change to the added or removed sets, because a part's answer also depends on
// the other parts of the list. The caller holds the exclusive lock.
void PathChangeList::Invalidate()
{
    m_listCache.valid = false;
    m_partCaches.clear();
}

void PathChangeList::AddPathPart(const PathPartRef& part, bool connect)
{
    if (!part)
        return;
    ListExclusive guard(m_lock);
    AddPart(part, connect);
    Invalidate();
}

void PathChangeList::AddPathParts(const std::vector<PathPartRef>& parts)
{
    ListExclusive guard(m_lock);
    for (const PathPartRef& p : parts)
        if (p)
            AddPart(p, true);
    // One invalidation after the loop is enough, since the exclusive lock is held throughout and
    // no check can run between two parts.
    Invalidate();
}

void PathChangeList::AddPathPartsFromSet(const PathPartSet& parts)
{
    AddPathParts(parts.Parts());
}

void PathChangeList::RemovePathPart(const PathPartRef& part)
{
    if (!part)
        return;
    ListExclusive guard(m_lock);
    RemovePart(part);
    Invalidate();
}

void PathChangeList::RemovePathParts(const std::vector<PathPartRef>& parts)
{
    ListExclusive guard(m_lock);
    for (const PathPartRef& p : parts)
        if (p)
            RemovePart(p);
    Invalidate();
}

void PathChangeList::RemovePathPartsFromSet(const PathPartSet& parts)
{
    RemovePathParts(parts.Parts());
}

void PathChangeList::AddPathPartToCollisions(const PathPartRef& part)
{
    if (!part)
        return;
    ListExclusive guard(m_lock);
    // Marks the part's whole group. The caches are left alone because the commit check does not
    // read the collision set.
    for (const PathPartRef& p : GetPartGroup(part))
        m_collisions.Insert(p);
}

void PathChangeList::RemovePathPartFromCollisions(const PathPartRef& part)
{
    if (!part)
        return;
    ListExclusive guard(m_lock);
    for (const PathPartRef& p : GetPartGroup(part))
        m_collisions.Erase(p.Get());
}

// Returns the overlay entry for a neighbour whose links are about to change, copying the committed
// entry on first use so that the committed map itself stays untouched. With create false, a part
// that is neither in the overlay nor committed gives null.
PathConnectionEntry* PathChangeList::EnsureNeighbourEntry(const PathPartRef& part, bool create)
{
    auto it = m_overlay.find(part.Get());
    if (it != m_overlay.end())
        return &it->second;
    const PathConnectionMap& committed = m_system->Connections();
    auto c = committed.find(part.Get());
    if (c != committed.end())
    {
        PathConnectionEntry& e = m_overlay[part.Get()];
        e = c->second;
        // Callers index ends by the part's end number, so the copied entry is brought to exactly
        // that many slots.
        e.ends.resize(part->NumEnds());
        return &e;
    }
    if (!create && !m_system->IsCommitted(part.Get()))
        return nullptr;
    return &PathConnectionsEnsure(m_overlay, part);
}

void PathChangeList::AddPart(const PathPartRef& part, bool connect)
{
    // Adding a part that this list had removed only cancels the removal. Putting it in m_added as
    // well would make the list add a part that is already committed.
    if (!m_removed.Erase(part.Get()))
        m_added.Insert(part);
    if (!connect)
        return;
    // This reference stays in use while EnsureNeighbourEntry may insert other parts into the same
    // map, so the overlay needs a map whose references survive insertion.
    PathConnectionEntry& entry = PathConnectionsEnsure(m_overlay, part);
    const uint64_t n = part->NumEnds();
    for (uint64_t i = 0; i < n; ++i)
    {
        // The first link wins: an end already linked is never overwritten.
        if (entry.ends[i])
            continue;
        PathPartRef other;
        uint64_t j = 0;
        if (!m_system->FindConnectedPartAt(part, i, other, j, this))
            continue;
        // The end number is used as an index into the neighbour's links just below, so it is
        // checked here.
        if (!other || other->NumEnds() == 0 || !other->IsValidEnd(j))
            continue;
        PathConnectionEntry* theirs = EnsureNeighbourEntry(other, true);
        if (theirs->ends[j])
            continue;
        // Both sides are written together, and only when both ends were free, so a new link is
        // never one-sided.
        entry.ends[i] = other;
        theirs->ends[j] = part;
    }
}

// A committed part is recorded as removed; a part this list had added is simply taken out again,
// leaving no removal behind. A part that is neither is ignored.
void PathChangeList::RemovePart(const PathPartRef& part)
{
    std::vector<PathPartRef> links;
    if (m_system->IsCommitted(part.Get()))
    {
        m_removed.Insert(part);
        auto c = m_system->Connections().find(part.Get());
        // The links are copied, as the entries they come from may be changed further down.
        if (c != m_system->Connections().end())
            links = c->second.ends;
    }
    else if (m_added.Erase(part.Get()))
    {
        auto o = m_overlay.find(part.Get());
        if (o != m_overlay.end())
            links = o->second.ends;
    }
    else
        return;
    for (uint64_t i = 0; i < links.size() && i < part->NumEnds(); ++i)
    {
        const PathPartRef& other = links[i];
        if (!other)
            continue;
        // The neighbour's end is not stored in the link, so it is found again as the one closest
        // to this part's end.
        const uint64_t j = other->FindClosestEnd(*part->EndPos(i));
        PathConnectionEntry* theirs = EnsureNeighbourEntry(other, false);
        // The neighbour is cleared only if it still points at this part; its end may have been
        // linked to something else by now.
        if (theirs && j < theirs->ends.size() && theirs->ends[j] == part.Get())
            theirs->ends[j].Release();
    }
    // The entry stays in the overlay with all its ends empty. Erasing it would let the committed
    // links show through again.
    PathConnectionEntry& own = PathConnectionsEnsure(m_overlay, part);
    for (PathPartRef& e : own.ends)
        e.Release();
}

// The result tells whether the overlay has a say about this part, not whether the end is linked:
// true with an empty out means the end is open in this change. An index past the stored ends also
// counts as open.
bool PathChangeList::OverlayLink(const IPathPart* part, uint64_t end, PathPartRef& out) const
{
    auto it = m_overlay.find(part);
    if (it == m_overlay.end())
        return false;
    out = end < it->second.ends.size() ? it->second.ends[end] : PathPartRef();
    return true;
}

uint64_t PathChangeList::SpatialKey() const
{
    // Without a world the key stays 0, so cached answers then go stale only through Invalidate.
    return m_system && m_system->World() ? m_system->World()->SpatialRevision() : 0;
}

bool PathChangeList::CanCommit()
{
    // Exclusive, not shared: the check writes the caches, and lists may be asked from two threads.
    ListExclusive guard(m_lock);
    // A frozen list with a valid cache does not compare revisions, so changes in the world after
    // the preview do not alter its answer. An edit clears the valid flag and leads to a fresh
    // computation, which replaces the frozen result below.
    if (m_frozen && m_listCache.valid)
        return m_frozenResult;
    const bool result = ComputeLocked();
    if (m_frozen)
        m_frozenResult = result;
    return result;
}

// The caller holds the exclusive lock, as this fills the list cache, the part caches and the
// scratch arrays.
bool PathChangeList::ComputeLocked()
{
    const uint64_t key = SpatialKey();
    if (m_listCache.valid && m_listCache.key == key)
        return m_listCache.result;
    m_listCache.key = key;
    m_listCache.valid = true;
    m_listCache.result = true;
    m_listCache.collidingEntities.clear();
    // Collected before any part is checked, because each part's hits are judged against all the
    // join parts of the list.
    std::vector<PathPartRef> joinParts;
    for (const PathPartRef& p : m_added.Parts())
        if (p->PartType() == PathPartType_JoinPart)
            joinParts.push_back(p);
    const std::vector<PathPartRef>& added = m_added.Parts();
    m_boundsScratch.clear();
    m_boundsScratch.reserve(added.size());
    // Kept in the same order as the added parts, since the overlap test reads bounds by the part's
    // index.
    for (const PathPartRef& p : added)
        m_boundsScratch.push_back(*p->GetBounds());
    BatchHullQueriesLocked(key);
    for (uint64_t i = 0; i < added.size(); ++i)
    {
        const PathPartRef& p = added[i];
        // A negative start means the part has no batched hits, either because its cached answer is
        // current or because there is no world to query. The pointer stays good through the loop,
        // since m_hullHits is not resized in it.
        const std::vector<EntityID>* hullHits = m_firstHull[i] < 0 ? nullptr : m_hullHits.data() + m_firstHull[i];
        if (CanCommitPartLocked(p, joinParts, key, m_boundsScratch.data(), hullHits))
            continue;
        // The loop goes on after a refusal, so that the list's colliding entities cover every
        // refused part and not just the first.
        m_listCache.result = false;
        for (EntityID e : m_partCaches[p.Get()].cache.collidingEntities)
            m_listCache.collidingEntities.insert(e);
    }
    return m_listCache.result;
}

// Gathers the hulls of all parts that need a check into one world query. m_firstHull maps each
// part to its first query: with parts of 2, 1 and 3 hulls where the second is cached, it holds 0,
// -1 and 2.
void PathChangeList::BatchHullQueriesLocked(uint64_t key)
{
    const std::vector<PathPartRef>& added = m_added.Parts();
    m_firstHull.assign(added.size(), -1);
    PathWorldServices* world = m_system->World();
    if (!world)
        return;
    // The parts whose cached answers are stale, their hulls placed (w = 0) one after the other.
    m_pointScratch.clear();
    m_hullQueries.clear();
    for (uint64_t i = 0; i < added.size(); ++i)
    {
        // This must be the same test CanCommitPartLocked uses for its cache, so that a part
        // skipped here is answered from the cache there.
        auto it = m_partCaches.find(added[i].Get());
        if (it != m_partCaches.end() && it->second.part.Get() == added[i].Get() && it->second.cache.valid &&
            it->second.cache.key == key)
            continue;
        m_firstHull[i] = int64_t(m_hullQueries.size());
        const fVector3& centre = *added[i]->Centre();
        for (const fArray<fVector3>& hull : *added[i]->GetCollisionHulls())
        {
            m_hullQueries.push_back({nullptr, hull.Count(), nullptr});
            // Hull points are stored relative to the part's centre, so the centre is added to
            // place them in the world.
            for (const fVector3& v : hull)
                m_pointScratch.push_back(fVector3(fLane::WithW(v.m + centre.m, 0.0f)));
        }
    }
    // The array only grows. Inner vectors left from earlier checks are cleared and used again,
    // which keeps their memory.
    if (m_hullQueries.size() > m_hullHits.size())
        m_hullHits.resize(m_hullQueries.size());
    uint64_t at = 0;
    for (uint64_t h = 0; h < m_hullQueries.size(); ++h)
    {
        // Point addresses are filled in only now because m_pointScratch may move while it grows.
        // The running offset cuts it into hulls: counts of 4 and 3 start at 0 and 4.
        m_hullQueries[h].points = m_pointScratch.data() + at;
        m_hullQueries[h].hits = &m_hullHits[h];
        m_hullHits[h].clear();
        at += m_hullQueries[h].count;
    }
    world->QueryConvexHulls(m_hullQueries.data(), m_hullQueries.size(), kPathCommitHullFilter);
}

// Runs the check first so that the part caches are filled, then describes the first refused part
// in list order. An accepted list gives an empty string, and a refusal that no current part
// accounts for gives the general text at the end.
fStringA PathChangeList::DescribeRefusal()
{
    if (CanCommit())
        return fStringA();
    ListExclusive guard(m_lock);
    uint64_t index = 0;
    for (const PathPartRef& p : m_added.Parts())
    {
        auto it = m_partCaches.find(p.Get());
        if (it != m_partCaches.end() && it->second.part.Get() == p.Get() && it->second.cache.valid &&
            !it->second.cache.result)
        {
            const PathCommitCheckCache& c = it->second.cache;
            const fVector3& at = *p->Centre();
            fStringA line = String::Format("Path change refused: part %llu of %llu (%s%s) at (%.1f, %.1f, %.1f): %s",
                                           static_cast<unsigned long long>(index + 1),
                                           static_cast<unsigned long long>(m_added.Parts().size()),
                                           p->PartType() == PathPartType_JoinPart ? "join part"
                                           : p->PartType() == PathPartType_Plaza  ? "plaza"
                                                                                  : "segment",
                                           p->IsGrounded() ? ", grounded" : "", double(at.X()), double(at.Y()),
                                           double(at.Z()), PathCommitRefusalText(c.refusal));
            // A part may be blocked by several entities; one of them is named.
            if (c.refusal == PathCommitRefusal::BlockedByEntity && !c.collidingEntities.empty())
                String::Printf(line, "%s %llu", line.CStr(),
                               static_cast<unsigned long long>(*c.collidingEntities.begin()));
            return line;
        }
        ++index;
    }
    return fStringA("Path change refused");
}

// Checks one part against this list's added and removed sets, whether or not the part is in the
// list. A null part is refused.
bool PathChangeList::CanCommitPart(const PathPartRef& part, const std::vector<PathPartRef>& joinParts)
{
    if (!part)
        return false;
    ListExclusive guard(m_lock);
    return CanCommitPartLocked(part, joinParts, SpatialKey());
}

// Tests run in a fixed order and the first kind that fails sets the refusal: shape, entities,
// overlap, ground. Without hullHits the hulls are queried one by one; if given, it must hold one
// entry per hull, in hull order.
bool PathChangeList::CanCommitPartLocked(const PathPartRef& part, const std::vector<PathPartRef>& joinParts,
                                         uint64_t key, const PathPartBounds* addedBounds,
                                         const std::vector<EntityID>* hullHits)
{
    PartCache& slot = m_partCaches[part.Get()];
    PathCommitCheckCache& c = slot.cache;
    // The slot holds a counted reference to its part, so the address used as key cannot be reused
    // by another part while the answer is cached.
    if (slot.part == part.Get() && c.valid && c.key == key)
        return c.result;
    slot.part = part;
    c.key = key;
    c.valid = true;
    c.result = true;
    c.refusal = PathCommitRefusal::None;
    c.collidingEntities.clear();

    if (!part->IsValid(m_system->Builder()))
    {
        c.result = false;
        c.refusal = PathCommitRefusal::InvalidShape;
        return false;
    }
    PathWorldServices* world = m_system->World();
    if (world)
    {
        const fVector3& centre = *part->Centre();
        const PathCollisionHulls& hulls = *part->GetCollisionHulls();
        for (uint64_t k = 0; k < hulls.Count(); ++k)
        {
            if (!hullHits)
            {
                const PathPlacedHull placed(hulls[k], centre);
                m_hitScratch.clear();
                world->QueryConvexHull(placed.Data(), placed.Count(), kPathCommitHullFilter, m_hitScratch);
            }
            for (EntityID h : hullHits ? hullHits[k] : m_hitScratch)
            {
                const PathPartRef owner = m_system->FindPartByEntity(h);
                // Entities of parts that this list removes do not block, which lets a replacement
                // lie where the old part was.
                if (owner && m_removed.Contains(owner.Get()))
                    continue;
                if (IsBlockingHit(part, h, joinParts))
                {
                    c.result = false;
                    c.refusal = PathCommitRefusal::BlockedByEntity;
                    // No early exit here: the remaining hulls are still examined, so that every
                    // blocking entity is collected.
                    c.collidingEntities.insert(h);
                }
            }
        }
    }
    if (!c.result)
        return false;
    // CollidesWithPart passes over parts whose bounds miss (every part's test starts with them):
    // with the list's bounds at hand, those are passed over here without reading them again.
    const std::vector<PathPartRef>& added = m_added.Parts();
    const PathPartBounds own = *part->GetBounds();
    for (uint64_t i = 0; i < added.size(); ++i)
    {
        const PathPartRef& other = added[i];
        // Without addedBounds each of the other parts goes to CollidesWithPart, which gives the
        // same result with more work.
        if (other.Get() == part.Get() || (addedBounds && !own.Overlaps(addedBounds[i])))
            continue;
        if (part->CollidesWithPart(other))
        {
            c.result = false;
            c.refusal = PathCommitRefusal::OverlapsListPart;
            return false;
        }
    }
    if (part->IsGrounded())
    {
        const PathPartBuilder& builder = m_system->Builder();
        // Without terrain services there is no footprint to test against.
        if (builder.TerrainServices())
        {
            const PathOutline* outline = part->GetCollisionOutline();
            const PathOutline empty;
            // The last argument is an angle: std::atan(0.58f) is about 0.526 radians, or 30
            // degrees.
            const int32_t ground = builder.TerrainServices()->TestFootprint(
                builder.TerrainEntity(), outline ? *outline : empty, std::atan(0.58f));
            c.result = ground == 0;
            // 2 is the ground test's "no ground"; any other failure is ground the footprint cannot take.
            if (ground != 0)
                c.refusal = ground == 2 ? PathCommitRefusal::NoGround : PathCommitRefusal::GroundNotOk;
        }
        return c.result;
    }
    return true;
}

// A hit blocks only if both conditions hold. A join part forgives hits in its own target. Any part
// is forgiven hits that lie in the targets of all the join parts. With one join part on target 10,
// a hit in 10 does not block a segment; with join parts on 10 and 20, it does, as it lies outside
// 20.
bool PathChangeList::IsBlockingHit(const PathPartRef& part, EntityID hit,
                                   const std::vector<PathPartRef>& joinParts) const
{
    bool own = true;
    if (part->PartType() == PathPartType_JoinPart)
        own = IsOutsideJoinTarget(*part, hit);
    bool others = joinParts.empty();
    for (const PathPartRef& j : joinParts)
        others = others || IsOutsideJoinTarget(*j, hit);
    return own && others;
}

bool PathChangeList::IsOutsideJoinTarget(const IPathPart& joinPart, EntityID hit) const
{
    PathWorldServices* world = m_system->World();
    const EntityID target = world ? world->JoinTargetOf(joinPart) : 0;
    // A join part without a target forgives nothing, so everything counts as outside it.
    if (target == 0)
        return true;
    // The walk starts at the hit itself, so hitting the target directly counts as inside, just
    // like hitting one of its descendants. It ends at parent 0 or at the depth limit, and both
    // mean outside.
    EntityID e = hit;
    for (uint32_t depth = 0; e != 0 && depth < kMaxHierarchyDepth; ++depth)
    {
        if (e == target)
            return false;
        e = world->ParentOf(e);
    }
    return true;
}

// Returns a copy, so the caller can use it without the lock. For a frozen list with a valid cache,
// CanCommit does not recompute, and the entities are those of the last computation.
std::unordered_set<EntityID> PathChangeList::GetCollidingEntities()
{
    ListExclusive guard(m_lock);
    if (!(m_listCache.valid && m_listCache.key == SpatialKey()))
        CanCommit();
    return m_listCache.collidingEntities;
}

// Adds to out without clearing it. Entities that belong to no path part are left out, while parts
// marked through AddPathPartToCollisions are included whether or not the check found them.
void PathChangeList::GetCollidingParts(PathPartSet& out)
{
    ListExclusive guard(m_lock);
    for (EntityID e : GetCollidingEntities())
        if (PathPartRef p = m_system->FindPartByEntity(e))
            out.Insert(p);
    for (const PathPartRef& p : m_collisions.Parts())
        out.Insert(p);
}

bool PathChangeList::IsColliding()
{
    // Entities are tested first because some belong to no path part and would be missing from the
    // set built below.
    if (!GetCollidingEntities().empty())
        return true;
    PathPartSet parts;
    GetCollidingParts(parts);
    return !parts.IsEmpty();
}

// Finds the parts that share this part's parent and can be reached from it through linked ends,
// using the links as this list would leave them. A part without a parent is its own group.
std::vector<PathPartRef> PathChangeList::GetPartGroup(const PathPartRef& part) const
{
    std::vector<PathPartRef> group;
    if (!part)
        return group;
    ListShared guard(m_lock);
    group.push_back(part);
    PathPartRef parent;
    part->ParentPart(parent);
    if (!parent)
        return group;
    std::unordered_set<const IPathPart*> visited{part.Get()};
    std::deque<PathPartRef> queue{part};
    while (!queue.empty())
    {
        const PathPartRef x = queue.front();
        queue.pop_front();
        for (uint64_t n = 0; n < x->NumEnds(); ++n)
        {
            PathPartRef y;
            uint64_t yEnd = 0;
            if (!m_system->GetConnectedPart(x, n, y, yEnd, this) || !y)
                continue;
            PathPartRef yParent;
            y->ParentPart(yParent);
            // Parts with another parent end the search in that direction, even if parts of the
            // same parent lie beyond them. The visited set keeps closed loops from running
            // forever.
            if (yParent.Get() != parent.Get() || !visited.insert(y.Get()).second)
                continue;
            queue.push_back(y);
            // A removed part is still searched through, so the parts behind it are found, but it
            // is not returned itself.
            if (!m_removed.Contains(y.Get()))
                group.push_back(y);
        }
    }
    return group;
}

// Must run before the changes are applied, while the committed map still holds the old links.
// Later calls do nothing, so doing the change again after an undo keeps the first snapshot.
void PathChangeList::TakeSnapshotOnce()
{
    ListExclusive guard(m_lock);
    if (m_snapshotTaken)
        return;
    m_snapshotTaken = true;
    const PathConnectionMap& committed = m_system->Connections();
    for (const auto& [key, entry] : m_overlay)
    {
        auto c = committed.find(key);
        // Parts without a committed entry, such as newly added ones, have no earlier links and get
        // no snapshot entry.
        if (c != committed.end())
            m_snapshot[key] = c->second;
    }
}

// True means the queue has taken the step and will see to it; the caller must then not run it as
// well. Without a system or a queue the step is left to the caller.
bool PathChangeList::Deferred(PathCommitStep step, Kestro::Undo::CompletionView& view)
{
    PathCommitQueue* queue = m_system ? m_system->CommitQueue() : nullptr;
    return queue && queue->Defer(*this, step, view);
}

void PathChangeList::Do(Kestro::Undo::CompletionView view)
{
    if (!Deferred(PathCommitStep::Do, view))
        RunStep(PathCommitStep::Do);
}

void PathChangeList::Undo(Kestro::Undo::CompletionView view)
{
    if (!Deferred(PathCommitStep::Undo, view))
        RunStep(PathCommitStep::Undo);
}

// The preview's check and frozen result are the list's own and are ready at once; only the
// system's preview list waits for the frame's apply point, in order with the other steps.
void PathChangeList::Preview(Kestro::Undo::CompletionView)
{
    Kestro::Undo::CompletionView none;
    if (!Deferred(PathCommitStep::SetPreview, none))
        RunStep(PathCommitStep::SetPreview);
    // Asked before m_frozen is set, so a first preview gets an answer that is current for the
    // world and not an earlier frozen one.
    const bool result = CanCommit();
    if (!result)
        fLogWarn(g_logPathCommits, "Paths", "%s", DescribeRefusal().CStr());
    ListExclusive guard(m_lock);
    m_frozenResult = result;
    m_frozen = true;
}

void PathChangeList::CancelPreview(Kestro::Undo::CompletionView)
{
    Kestro::Undo::CompletionView none;
    if (!Deferred(PathCommitStep::ClearPreview, none))
        RunStep(PathCommitStep::ClearPreview);
    ListExclusive guard(m_lock);
    m_frozen = false;
}

void PathChangeList::CommitPreview(Kestro::Undo::CompletionView view)
{
    if (!Deferred(PathCommitStep::CommitPreview, view))
        RunStep(PathCommitStep::CommitPreview);
}

void PathChangeList::RunStep(PathCommitStep step)
{
    // Holds the list for the length of the step, since the system may let go of its own reference
    // when the preview is cleared.
    PathChangeListRef self(this);
    switch (step)
    {
    case PathCommitStep::CommitPreview:
        m_system->ClearPreviewChangeList(this);
        TakeSnapshotOnce();
        [[fallthrough]];
    case PathCommitStep::Do:
        // An empty change neither touches the system nor raises its revision.
        if (ChangesAnything())
        {
            // A list committed by Do without a preview needs the snapshot as much as a previewed
            // one: without it, undo would leave the restored parts' neighbours open at their ends.
            TakeSnapshotOnce();
            m_system->PrepareChanges(*this, false);
            m_system->ApplyChanges(m_added, m_removed, nullptr, this, false);
            m_system->AddRevision(1);
        }
        // The variable still says CommitPreview after the fallthrough, which is how this case is
        // told from a plain Do. The list is unfrozen even if it changed nothing.
        if (step == PathCommitStep::CommitPreview)
        {
            ListExclusive guard(m_lock);
            m_frozen = false;
        }
        return;
    case PathCommitStep::Undo:
        m_system->Revert(*this, true, nullptr, false);
        return;
    case PathCommitStep::SetPreview:
        m_system->SetPreviewChangeList(this);
        return;
    case PathCommitStep::ClearPreview:
        m_system->ClearPreviewChangeList(this);
        return;
    }
}

Kestro::Undo::CommitCheck PathChangeList::CanCommitPreview()
{
    return CanCommit() ? Kestro::Undo::CommitCheck::Yes : Kestro::Undo::CommitCheck::No;
}
} // namespace Game::PathsLib
