// Connection resolution, part lookups and the prepare/apply/revert steps of commits.
#include "Src/Game/Paths/PathSystem.h"

#include "kestro/src/core/kestromath/fRotation.h"

#include <cmath>
#include <type_traits>

namespace Game::PathsLib
{
namespace
{
// Holds a change list's lock for shared reading over a scope. A null list is allowed and locks
// nothing, so lookups can use it whether or not an edit is under way. It keeps a plain pointer, so
// the list must outlive the guard.
class SystemListRead
{
public:
    explicit SystemListRead(const PathChangeList* list) : m_list(list)
    {
        if (m_list)
            m_list->Lock().AcquireShared();
    }
    ~SystemListRead()
    {
        if (m_list)
            m_list->Lock().ReleaseShared();
    }

private:
    const PathChangeList* m_list;
};

// Without a list nothing counts as removed. The removed set is read here without locking, so the
// guard is the business of the calling lookup.
bool ListRemoves(const PathChangeList* list, const IPathPart* part)
{
    return list && list->RemovedParts().Contains(part);
}

// Bounds the climb through parent entities, so that a loop among the parents ends in a failed
// lookup instead of hanging.
constexpr uint32_t kMaxEntityDepth = 1u << 16;

// Where the connection search asks the world for the parts at an end: just past it (just inside
// the part with `inward`), half a metre up.
fVector3 ConnectionProbe(const IPathPart& part, uint64_t end, bool inward = false)
{
    // An end at (10, 2, 5) facing +X is probed at (10.021, 2.5, 5), or inward at (9.979, 2.5, 5).
    // The outward probe looks for a neighbour, the inward one for the part itself.
    const float step = inward ? -0.021f : 0.021f;
    return fVector3(part.EndPos(end)->m + part.EndDir(end)->m * fLane::Splat(step) + fVector3(0.0f, 0.5f, 0.0f, 0.0f).m);
}
} // namespace

// The two contexts are filled in the body because CreateChangeList hands this system to each list.
// The group geometry keeps working on the system's own render geometry and supports.
PathSystem::PathSystem(EntityID entity, PathWorldServices* world, const PathTerrainServices* terrain)
    : m_entity(entity), m_world(world), m_builder(terrain, 0)
{
    m_pathContext = PathEditContext(CreateChangeList());
    m_queueContext = PathEditContext(CreateChangeList());
    m_geometry.SetGroupGeometry(&m_renderGeometry, &m_supports);
}

PathSystem::~PathSystem()
{
    // Lists hold no reference back; drop ours before the part maps go.
    m_preview.Release();
    m_lastLoaded.Release();
    m_unindexed.Clear();
    m_pathContext = PathEditContext();
    m_queueContext = PathEditContext();
    m_connections.clear();
    m_committedOrder.Clear();
}

// A list is stamped with the system's revision at the moment it is made, so lists made before and
// after a commit carry different numbers.
PathChangeListRef PathSystem::CreateChangeList()
{
    return PathChangeListRef(new PathChangeList(Revision(), this));
}

// Zero stands for no entity: the part is not committed, or it was committed without a world.
EntityID PathSystem::EntryOf(const IPathPart* part) const
{
    const CommittedEntry* entry = m_committed.Find(part);
    return entry ? entry->entity : 0;
}

// Returned by value, so a caller can go on iterating while commits change the set behind it.
std::vector<PathPartRef> PathSystem::CommittedParts() const
{
    return m_committedOrder.Parts();
}

PathPartRef PathSystem::FindPartByEntity(EntityID entity) const
{
    const PathPartRef* found = FindPartRefByEntity(entity);
    return found ? *found : PathPartRef();
}

// A world query may name a child of a part's entity, so the search climbs the parents until one is
// in the map: if entity 9 has the parent 7 and only 7 is mapped, 9 finds the part of 7. The
// pointer leads into the map and holds only until the map changes.
const PathPartRef* PathSystem::FindPartRefByEntity(EntityID entity) const
{
    EntityID e = entity;
    for (uint32_t depth = 0; e != 0 && depth < kMaxEntityDepth; ++depth)
    {
        if (const PathPartRef* part = m_entityMap.Find(e))
            return part;
        e = m_world ? m_world->ParentOf(e) : 0;
    }
    return nullptr;
}

// Searches by position, in a fixed order: the list's added parts, the last loaded list, the
// committed parts not indexed yet, then the world. The first match wins, and the outputs are
// written only on success.
bool PathSystem::FindConnectedPartAt(const PathPartRef& part, uint64_t end, PathPartRef& outPart, uint64_t& outEnd,
                                     const PathChangeList* list) const
{
    if (!part || !part->IsValidEnd(end))
        return false;
    const fVector3 at = *part->EndPos(end);
    const fVector3 probe = ConnectionProbe(*part, end);
    auto matches = [&](const PathPartRef& c, uint64_t& j) {
        if (!c || c.Get() == part.Get() || c->NumEnds() == 0)
            return false;
        // The candidate's end is chosen by its distance from the probe but then measured against
        // the end itself. In plan the two must practically coincide, while heights may differ by
        // anything under 3: ends 2.5 apart in height match, ends 3 apart do not.
        j = c->FindClosestEnd(probe);
        if (!c->IsValidEnd(j))
            return false;
        const fVector3& e = *c->EndPos(j);
        const float dx = e.X() - at.X(), dz = e.Z() - at.Z();
        return std::sqrt(dx * dx + dz * dz) < 0.001f && std::fabs(e.Y() - at.Y()) < 3.0f;
    };
    uint64_t j = 0;
    SystemListRead guard(list);
    // The list's own parts come first, so a part added by the edit is preferred to a committed one
    // at the same place.
    if (list)
        for (const PathPartRef& c : list->AddedParts().Parts())
            if (matches(c, j))
            {
                outPart = c;
                outEnd = j;
                return true;
            }
    // When the last loaded list is the one given, it has just been searched and its lock is
    // already held, so it is not taken again.
    if (m_lastLoaded && m_lastLoaded.Get() != list)
    {
        SystemListRead loadedGuard(m_lastLoaded.Get());
        for (const PathPartRef& c : m_lastLoaded->AddedParts().Parts())
            if (!ListRemoves(list, c.Get()) && matches(c, j))
            {
                outPart = c;
                outEnd = j;
                return true;
            }
    }
    // A part the world cannot find yet counts where its end faces this one, as linked ends do (a
    // part lying over this one is not past its end, where the world's query looks).
    for (const PathPartRef& c : m_unindexed.Parts())
        if (!ListRemoves(list, c.Get()) && matches(c, j) && fLane::Dot3(c->EndDir(j)->m, part->EndDir(end)->m) < 0.0f)
        {
            outPart = c;
            outEnd = j;
            return true;
        }
    if (!m_world)
        return false;
    std::vector<EntityID> hits;
    m_world->QuerySphere(probe, kPathPartSphereRadius, hits);
    // The sphere only supplies candidates. Each one still has to be mapped to a part, not be
    // removed by the list, and meet the end test.
    for (EntityID h : hits)
    {
        const PathPartRef c = FindPartByEntity(h);
        if (c && !ListRemoves(list, c.Get()) && matches(c, j))
        {
            outPart = c;
            outEnd = j;
            return true;
        }
    }
    return false;
}

// Prefers recorded links to the search by position. The list's overlay is asked first, then the
// committed connections. A record with an empty link means a free end and answers false without
// searching. The search is used when there is no record, or when the list removes the part or its
// recorded neighbour.
bool PathSystem::GetConnectedPart(const PathPartRef& part, uint64_t end, PathPartRef& outPart, uint64_t& outEnd,
                                  const PathChangeList* list) const
{
    if (!part || !part->IsValidEnd(end))
        return false;
    {
        // The guard's scope closes before the search at the end, which takes the list's lock
        // itself.
        SystemListRead guard(list);
        PathPartRef linked;
        bool haveEntry = list && list->OverlayLink(part.Get(), end, linked);
        if (!haveEntry)
        {
            auto it = m_connections.find(part.Get());
            if (it != m_connections.end())
            {
                haveEntry = true;
                // An end beyond the stored entry counts as a recorded free end.
                linked = end < it->second.ends.size() ? it->second.ends[end] : PathPartRef();
            }
        }
        if (haveEntry && !ListRemoves(list, part.Get()))
        {
            if (!linked)
                return false;
            if (!ListRemoves(list, linked.Get()))
            {
                // A link names only the neighbouring part, so the neighbour's end is worked out
                // from its position each time.
                outEnd = linked->FindClosestEnd(*part->EndPos(end));
                outPart = linked;
                return true;
            }
        }
    }
    return FindConnectedPartAt(part, end, outPart, outEnd, list);
}

// Parts of the given list and of the last loaded list are taken at the first one that contains the
// position. Only if neither has one is the world asked, where the nearest centre decides. The
// outputs stay untouched when nothing is found.
bool PathSystem::FindPart(const fVector3& position, PathPartRef& outPart, uint64_t& outEnd,
                          const PathChangeList* list, const IPathPart* excluded) const
{
    PathPartRef found;
    {
        SystemListRead guard(list);
        if (list)
            for (const PathPartRef& p : list->AddedParts().Parts())
                if (p.Get() != excluded && p->Contains(position))
                {
                    found = p;
                    break;
                }
        if (!found && m_lastLoaded && m_lastLoaded.Get() != list)
        {
            SystemListRead loadedGuard(m_lastLoaded.Get());
            for (const PathPartRef& p : m_lastLoaded->AddedParts().Parts())
                if (p.Get() != excluded && !ListRemoves(list, p.Get()) && p->Contains(position))
                {
                    found = p;
                    break;
                }
        }
        if (!found && m_world)
        {
            std::vector<EntityID> hits;
            m_world->QuerySphere(position, kPathPartSphereRadius, hits);
            float best = 0.0f;
            for (EntityID h : hits)
            {
                const PathPartRef p = FindPartByEntity(h);
                if (!p || p.Get() == excluded || ListRemoves(list, p.Get()))
                    continue;
                const float d = fLane::LengthSq3(p->Centre()->m - position.m);
                // The first usable hit is taken whatever its distance, so the starting value of
                // best is never compared. Squared distances are enough for the ranking.
                if (!found || d < best)
                {
                    found = p;
                    best = d;
                }
            }
        }
    }
    if (!found)
        return false;
    outEnd = found->FindClosestEnd(position);
    outPart = found;
    return true;
}

// The counted search below does the work and takes the list's lock itself; the set then receives
// its parts.
void PathSystem::FindPartsInRegion(PathPartSet& out, const PathOutline& polygon, float halfHeight,
                                   const fTransformQ& transform, const PathChangeList* list,
                                   const IPathPart* excluded) const
{
    std::vector<PathPartRef> found;
    FindPartsInRegion(found, polygon.Data(), polygon.Count(), halfHeight, transform, list, excluded);
    for (const PathPartRef& p : found)
        out.Insert(p);
}

namespace
{
// These overloads let one search body serve both result kinds, counted references and plain
// pointers to references.
const IPathPart* PartOf(const PathPartRef& found) { return found.Get(); }
const IPathPart* PartOf(const PathPartRef* found) { return found->Get(); }
void Keep(std::vector<PathPartRef>& out, const PathPartRef& part) { out.push_back(part); }
// Stores the address of the reference it is given, so it may only be handed one that lives in a
// map or list, not a local copy.
void Keep(std::vector<const PathPartRef*>& out, const PathPartRef& part) { out.push_back(&part); }
} // namespace

// Places the polygon as a prism, asks the world for committed parts in it, then tests the parts of
// the lists directly. With pointers as results no list lock is taken and nothing is counted, so
// the caller must hold the locks and use the results before the entry map or the lists change.
template <class Found>
void PathSystem::CollectPartsInRegion(std::vector<Found>& out, const fVector3* polygon, uint64_t count,
                                      float halfHeight, const fTransformQ& transform, const PathChangeList* list,
                                      const IPathPart* excluded) const
{
    if (count == 0)
        return;
    // The excluded part's entry is read below: fetched now, it arrives while the prism is placed.
    if (excluded && m_world)
        m_committed.Prefetch(excluded);
    fTransform placement;
    fTransform::FromTransformQ(transform, placement);
    // Region searches run on every drag of a path end: small prisms are placed on the stack.
    constexpr uint64_t kInlineCorners = 16;
    // In a union with an empty constructor: g++ zero-fills a plain array of vectors first.
    union InlinePrism
    {
        InlinePrism() {}
        fVector3 points[2 * kInlineCorners];
    } inlinePrism;
    std::vector<fVector3> heapPrism;
    fVector3* prism = inlinePrism.points;
    // The inline array holds 16 corners at two heights, 32 points. A polygon of 17 corners goes to
    // the heap with 34.
    if (count > kInlineCorners)
    {
        heapPrism.resize(2 * count);
        prism = heapPrism.data();
    }
    uint64_t corners = 0;
    // Each corner gives a lower and an upper point. The height is added before the placement, so
    // the prism tilts with the transform. W is 1 while transforming, so that the translation
    // applies, and is cleared afterwards.
    for (uint64_t i = 0; i < count; ++i)
        for (float dy : {-halfHeight, halfHeight})
        {
            const fVector3& p = polygon[i];
            const fVector3 q = placement.TransformPoint(fVector3(p.X(), p.Y() + dy, p.Z(), 1.0f));
            prism[corners++] = fVector3(fLane::WithW(q.m, 0.0f));
        }
    // A reference found is kept as it lies: in the entry map or in a list's added parts.
    auto insert = [&out](const PathPartRef& p) {
        // One part can turn up more than once, through several hit entities or through both the
        // world and a list. The results are few enough to compare one by one.
        for (const Found& q : out)
            if (PartOf(q) == p.Get())
                return;
        Keep(out, p);
    };
    // Uncounted references are answered to a caller that reads the lists itself.
    constexpr bool kCallerReads = std::is_pointer_v<Found>;
    SystemListRead guard(kCallerReads ? nullptr : list);
    if (m_world)
    {
        const PathScratch<EntityID>::Lease lease(m_hitScratch);
        std::vector<EntityID>& hits = *lease;
        hits.reserve(16);
        // The excluded part's own entry is passed over by the query: its hits come to that part
        // (a committed part's entry maps back to it) and would be dropped below.
        const EntityID skipped = excluded ? EntryOf(excluded) : 0;
        // Zero means that the excluded part has no entry in the world, so there is nothing to
        // skip.
        if (skipped != 0)
            m_world->QueryConvexHullSkipping(prism, corners, kPathPartSphereFilter, skipped, hits);
        else
            m_world->QueryConvexHull(prism, corners, kPathPartSphereFilter, hits);
        // The parts are looked up without taking references: only those kept are counted. Their
        // entries are fetched together first.
        for (EntityID h : hits)
            m_entityMap.Prefetch(h);
        for (EntityID h : hits)
        {
            const PathPartRef* p = FindPartRefByEntity(h);
            if (p && *p && p->Get() != excluded && !ListRemoves(list, p->Get()))
                insert(*p);
        }
    }
    // The uncommitted parts are tested against the placed polygon in plan; it is placed only when
    // a list adds anything.
    PathOutline placed;
    PathPartBounds bounds = PathPartBounds::Empty();
    auto addIntersecting = [&](const PathChangeList* from) {
        const std::vector<PathPartRef>& added = from->AddedParts().Parts();
        if (added.empty())
            return;
        // The placed polygon and its bounds are built at the first list that adds parts and reused
        // for the second. The bounds grow over the prism's points, so they cover both heights,
        // while the polygon stays at its own.
        if (placed.IsEmpty())
        {
            placed.Reserve(count);
            for (uint64_t i = 0; i < corners; ++i)
                bounds.Grow(prism[i]);
            for (uint64_t i = 0; i < count; ++i)
            {
                const fVector3& p = polygon[i];
                placed.PushBack(
                    fVector3(fLane::WithW(placement.TransformPoint(fVector3(p.X(), p.Y(), p.Z(), 1.0f)).m, 0.0f)));
            }
        }
        for (const PathPartRef& p : added)
            if (p.Get() != excluded && p->IntersectsPolygon(placed, bounds))
                insert(p);
    };
    if (list)
        addIntersecting(list);
    if (m_lastLoaded && m_lastLoaded.Get() != list)
    {
        SystemListRead loadedGuard(kCallerReads ? nullptr : m_lastLoaded.Get());
        addIntersecting(m_lastLoaded.Get());
    }
}

void PathSystem::FindPartsInRegion(std::vector<PathPartRef>& out, const fVector3* polygon, uint64_t count,
                                   float halfHeight, const fTransformQ& transform, const PathChangeList* list,
                                   const IPathPart* excluded) const
{
    CollectPartsInRegion(out, polygon, count, halfHeight, transform, list, excluded);
}

// The uncounted form: each result points into the entry map or a list's added parts.
void PathSystem::FindPartsInRegion(std::vector<const PathPartRef*>& out, const fVector3* polygon, uint64_t count,
                                   float halfHeight, const fTransformQ& transform, const PathChangeList* list,
                                   const IPathPart* excluded) const
{
    CollectPartsInRegion(out, polygon, count, halfHeight, transform, list, excluded);
}

// Removes a part's links in both directions: each neighbour's end that leads here is emptied
// before the part's own entry goes. The caller must hold a reference to the part, as the links
// released here may be among those keeping it alive.
void PathSystem::UnlinkFromConnections(const IPathPart* part)
{
    auto it = m_connections.find(part);
    if (it == m_connections.end())
        return;
    // A copy, so the neighbours stay referenced and the loop is not disturbed if a link being
    // released lies in this same entry.
    const PathConnectionEntry entry = it->second;
    for (uint64_t i = 0; i < entry.ends.size() && i < part->NumEnds(); ++i)
    {
        const PathPartRef& other = entry.ends[i];
        if (!other)
            continue;
        auto o = m_connections.find(other.Get());
        if (o == m_connections.end())
            continue;
        // The entry does not store which end of the neighbour is joined, so it is the one closest
        // to this part's end.
        const uint64_t j = other->FindClosestEnd(*part->EndPos(i));
        if (j < o->second.ends.size())
            o->second.ends[j].Release();
    }
    m_connections.erase(part);
}

// Thins out the committed parts that the world could not find when they were added. Each is probed
// just inside its end 0 and dropped once the query returns that very part.
void PathSystem::DropIndexedParts()
{
    if (!m_world || m_unindexed.IsEmpty())
        return;
    std::vector<const IPathPart*> found;
    std::vector<EntityID> hits;
    for (const PathPartRef& p : m_unindexed.Parts())
    {
        // A part without ends can neither be probed this way nor match in the connection search,
        // so there is no use in keeping it.
        if (p->NumEnds() == 0)
        {
            found.push_back(p.Get());
            continue;
        }
        hits.clear();
        m_world->QuerySphere(ConnectionProbe(*p, 0, true), kPathPartSphereRadius, hits);
        for (EntityID h : hits)
            if (FindPartByEntity(h).Get() == p.Get())
            {
                found.push_back(p.Get());
                break;
            }
    }
    // Erased only now, since the loop above was still walking the set.
    for (const IPathPart* p : found)
        m_unindexed.Erase(p);
}

// Brings the connections to the state after the change. It must run before ApplyChanges:
// IsCommitted still describes the old network here, and the sets of going and coming parts make up
// the difference.
void PathSystem::PrepareChanges(PathChangeList& list, bool backwards)
{
    PathChangeListRef temp;
    PathChangeList* resolver = &list;
    if (backwards)
    {
        // The search list sees the list undone: its removed parts present, its added parts gone.
        temp = CreateChangeList();
        temp->AddPathPartsFromSet(list.RemovedParts());
        temp->RemovePathPartsFromSet(list.AddedParts());
        resolver = temp.Get();
    }
    // Undoing swaps the roles: the list's added parts go and its removed parts come back.
    const PathPartSet goes = backwards ? list.AddedParts() : list.RemovedParts();
    const PathPartSet comes = backwards ? list.RemovedParts() : list.AddedParts();
    // Going parts are unlinked first, so neighbours that the list does not mention lose their
    // links to them too.
    for (const PathPartRef& p : goes.Parts())
        UnlinkFromConnections(p.Get());

    // Applying takes the links the edit made; undoing takes the list's snapshot.
    const PathConnectionMap overlay = backwards ? list.Snapshot() : list.Overlay();
    for (const auto& [key, entry] : overlay)
    {
        if (goes.Contains(key))
            continue;
        // An entry is used only if its part will be in the network afterwards, either because it
        // comes or because it is committed and stays.
        if (!comes.Contains(key) && !IsCommitted(key))
            continue;
        PathConnectionEntry& target = m_connections[key];
        target = entry;
        for (uint64_t j = 0; j < target.ends.size(); ++j)
        {
            const PathPartRef y = target.ends[j];
            if (!y)
                continue;
            // A recorded neighbour that goes, or is not in the network at all, is replaced by
            // whatever now lies at that end. The search runs through the resolver, which hides the
            // going parts. If nothing is found the end becomes free.
            if (goes.Contains(y.Get()) || (!comes.Contains(y.Get()) && !IsCommitted(y.Get())))
            {
                PathPartRef found;
                uint64_t foundEnd = 0;
                if (FindConnectedPartAt(entry.part, j, found, foundEnd, resolver))
                    target.ends[j] = found;
                else
                    target.ends[j].Release();
            }
        }
    }
}

// Moves parts in and out of the committed network, removals first. A part sits in several
// containers at once: the committed map and order, and, if it has a world entry, the entity map
// and the parts not indexed yet. Those must change together. Connections are not touched here;
// they have to be settled by the caller beforehand.
void PathSystem::ApplyChanges(const PathPartSet& add, const PathPartSet& remove, Kestro::Undo::CompletionView* token,
                              PathChangeList* list, bool immediate)
{
    (void)token;
    // Copies keep the parts referenced until the end, even when the last container holding them
    // lets go.
    const PathPartSet toAdd = add;
    const PathPartSet toRemove = remove;
    auto tracksQueue = [](const IPathPart& p) {
        const PathType* type = p.GetPathType();
        return (type && type->bQueue) || PathRideQueues::IsRideJoinPart(p);
    };
    // Done before new parts join, so only those the world still cannot find stay in the fallback
    // search.
    DropIndexedParts();
    // The render groups are worked out first, while the removed parts are still committed.
    m_geometry.QueueCommit(list, toAdd.Parts(), toRemove.Parts());
    for (const PathPartRef& p : toRemove.Parts())
    {
        // A part that is not committed is passed over, so removing it twice does nothing.
        const CommittedEntry* entry = m_committed.Find(p.Get());
        if (!entry)
            continue;
        if (!immediate && tracksQueue(*p))
            m_rideQueues.OnQueuePartRemoved(p, list);
        m_geometry.SetPartShown(p.Get(), false, false);
        // Copied out because the erase from the committed map below ends the entry that the
        // pointer leads to.
        const EntityID e = entry->entity;
        if (m_world && e)
            m_world->DestroySpatialEntry(e);
        m_entityMap.Erase(e);
        m_committed.Erase(p.Get());
        m_committedOrder.Erase(p.Get());
        m_unindexed.Erase(p.Get());
        if (m_world && p->PartType() == PathPartType_JoinPart)
            m_world->PostJoinPartCommitted(p, false, false);
    }
    // The queues of the added parts see the network as it grows: the removed parts gone, the
    // added ones joining one by one.
    PathChangeListRef working = CreateChangeList();
    if (list)
        working->RemovePathPartsFromSet(list->RemovedParts());
    for (const PathPartRef& p : toAdd.Parts())
    {
        // Parts already committed are skipped, so none gets a second world entry.
        if (m_committed.Contains(p.Get()))
            continue;
        // Without a world the entity is 0. The part then counts as committed but is not reachable
        // by entity.
        const EntityID e = m_world ? m_world->CreateSpatialEntry(p) : 0;
        m_committed[p.Get()] = CommittedEntry{p, e};
        m_committedOrder.Insert(p);
        if (e)
        {
            m_entityMap[e] = p;
            // The world's query may not return the new entry at once, so the connection search
            // looks here until DropIndexedParts finds the part there.
            m_unindexed.Insert(p);
        }
        const PathType* type = p->GetPathType();
        // In an immediate commit ordinary queue parts are not reported, but ride join parts are.
        // Immediate commits also pass the full list instead of the growing one.
        if ((!immediate && type && type->bQueue) || PathRideQueues::IsRideJoinPart(*p))
            m_rideQueues.OnQueuePartAdded(p, immediate ? list : working.Get());
        // Added after the queue call, so the working list shown to each part holds only the parts
        // before it.
        working->AddPathPart(p, true);
        if (m_world && p->PartType() == PathPartType_JoinPart)
            m_world->PostJoinPartCommitted(p, immediate, true);
    }
    m_rideQueues.FinishCommit();
}

// Runs a list in either direction: forwards it commits the list, backwards it undoes it. A list
// that changes nothing leaves the revision alone as well.
void PathSystem::Revert(PathChangeList& list, bool backwards, Kestro::Undo::CompletionView* token, bool immediate)
{
    if (!list.ChangesAnything())
        return;
    // Holds the list for the whole call, in case the reference that led here is dropped on the
    // way.
    PathChangeListRef keep(&list);
    if (backwards)
    {
        // Connections are settled before the parts move. An immediate run skips this, so its
        // connections must already be in place.
        if (!immediate)
            PrepareChanges(list, true);
        // The commit step is given the inverse list, in which the removed parts are the added ones
        // and the other way round.
        PathChangeListRef working = CreateChangeList();
        for (const PathPartRef& p : list.RemovedParts().Parts())
            working->AddPathPart(p, false);
        working->RemovePathPartsFromSet(list.AddedParts());
        const PathPartSet added = list.AddedParts();
        const PathPartSet removed = list.RemovedParts();
        ApplyChanges(removed, added, token, working.Get(), immediate);
        // Undoing steps the revision back, so an undo followed by a redo returns to the same
        // number.
        AddRevision(-1);
    }
    else
    {
        if (!immediate)
            PrepareChanges(list, false);
        ApplyChanges(list.AddedParts(), list.RemovedParts(), token, &list, immediate);
        AddRevision(1);
    }
    if (immediate)
        UpdateChangedPartGeometry();
    if (immediate && token)
        m_lastLoaded = keep;
}

// Queues and ordinary paths each keep their last context. The stored copy gets a fresh change
// list, so it does not share the one still in use by the caller.
void PathSystem::StorePathEditContext(const PathEditContext& context)
{
    PathEditContext& target = context.pathType.bQueue ? m_queueContext : m_pathContext;
    target = PathEditContext(context, CreateChangeList());
    target.pathSystem = this;
}

void PathSystem::SetPreviewChangeList(PathChangeList* list)
{
    m_preview.Reset(list);
}

// The argument is ignored: whichever preview list is held is let go.
void PathSystem::ClearPreviewChangeList(PathChangeList*)
{
    m_preview.Release();
}

void PathSystem::SetVoxelTerrain(EntityID terrain)
{
    m_terrainEntity = terrain;
    m_builder.SetTerrainEntity(terrain);
    m_lastLoaded.Release();
}

void PathSystem::SetConnectionsFromLoad(const PathConnectionMap& saved, PathChangeList& list)
{
    if (!m_connections.empty())
        m_connections = saved;
    else
        ConnectLoadedParts(list);
}

// Commits parts that come from a load as one immediate change, in the order connections, parts,
// geometry. If nothing remains to add, it returns before the revision moves.
void PathSystem::CommitLoadedParts(const std::vector<PathPartRef>& parts, const PathConnectionMap& saved,
                                   Kestro::Undo::CompletionView* token, bool keepAsLastLoaded)
{
    PathChangeListRef list = CreateChangeList();
    for (const PathPartRef& p : parts)
    {
        // Join parts without a join type are left out of the network.
        if (p->PartType() == PathPartType_JoinPart && p->JoinPartType() == PathJoinPartType_None)
            continue;
        list->AddPathPart(p, false);
    }
    SetConnectionsFromLoad(saved, *list);
    if (list->AddedParts().IsEmpty())
        return;
    ApplyChanges(list->AddedParts(), list->RemovedParts(), token, list.Get(), true);
    AddRevision(1);
    // The loaded network is drawn now, not at the next frame's geometry task: whatever reads the
    // render side or the crowd's sections before that frame sees the parts the load brought.
    UpdateChangedPartGeometry();
    // Keeping the list lets the lookups find the loaded parts through it, ahead of any world
    // query.
    if (token || keepAsLastLoaded)
        m_lastLoaded = list;
}

// Links loaded parts by position. They are not committed yet, so the search finds them through the
// list's added parts.
void PathSystem::ConnectLoadedParts(PathChangeList& list)
{
    for (const PathPartRef& p : list.RemovedParts().Parts())
        UnlinkFromConnections(p.Get());
    for (const PathPartRef& p : list.AddedParts().Parts())
    {
        // An entry made earlier as a neighbour's keeps its links: each entry is made once.
        PathConnectionEntry& entry = PathConnectionsEnsure(m_connections, p);
        for (uint64_t i = 0; i < entry.ends.size(); ++i)
        {
            if (entry.ends[i])
                continue;
            PathPartRef other;
            uint64_t j = 0;
            if (!FindConnectedPartAt(p, i, other, j, &list))
                continue;
            // This may insert into the map while the entry above is still referenced and written
            // to below, so the map type must keep references to its elements valid across
            // insertions.
            PathConnectionEntry& theirs = PathConnectionsEnsure(m_connections, other);
            // Both sides are linked together or not at all, and an end that is already taken is
            // not reassigned. Where three ends meet at one point, the first two are joined and the
            // third stays open.
            if (j >= theirs.ends.size() || theirs.ends[j])
                continue;
            entry.ends[i] = other;
            theirs.ends[j] = p;
        }
    }
}
} // namespace Game::PathsLib
