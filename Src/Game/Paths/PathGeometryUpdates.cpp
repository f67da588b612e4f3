// Geometry requests, preview drawing, terrain decals and the 'pgum' payloads of a path system.
#include "Src/Game/Paths/PathGeometryUpdates.h"

#include "Src/Game/Paths/PathSurfaceMeshes.h"
#include "Src/Game/Paths/PathSystem.h"

namespace Game::PathsLib
{
namespace
{
// Keeps the drawn paths in step with commits and with one preview list. A commit queues a request
// carrying render groups that are already computed; the frame step takes down the previous
// preview, may draw a copy of the current one, then applies the requests in order. Both routes
// collect part changes in a payload and post it, while terrain decals are added and removed
// directly through the services. The sets and groups remembered from drawing a preview are what
// its takedown reverses, so the two halves must mirror each other.
std::vector<PathPartRef> PartsOf(const PathPartSet& set)
{
    return set.Parts();
}

bool IsPlatformJoinPart(const IPathPart& p)
{
    return p.PartType() == PathPartType_JoinPart && p.JoinPartType() == PathJoinPartType_RidePlatform;
}
} // namespace

void PathGeometryUpdates::QueueCommit(PathChangeList* list, const std::vector<PathPartRef>& added,
                                      const std::vector<PathPartRef>& removed)
{
    Request r;
    r.list = PathChangeListRef(list);
    r.added = added;
    r.removed = removed;
    // Groups are committed here rather than in the frame step, so a second commit in the same
    // frame is computed against the result of the first. The request keeps both arrays for the
    // builders to use later.
    m_groups.ComputeRenderGroups(added, removed, r.build, r.remove, list);
    m_groups.Commit(r.build, r.remove);
    m_requests.push_back(std::move(r));
}

void PathGeometryUpdates::Update(PathChangeList* preview)
{
    if (preview || m_drawnPreview)
    {
        PathChangeListRef next;
        // With requests pending no new preview is drawn: the old one comes down, the commits are
        // applied to the plain network, and the preview returns on a later step that finds the
        // queue empty.
        if (preview && m_requests.empty())
            next = preview->CreateCopy(true);
        PathChangeListRef old = std::move(m_drawnPreview);
        UpdatePreviewGeometry(old.Get(), next.Get());
        m_drawnPreview = std::move(next);
    }
    while (!m_requests.empty())
    {
        Request r = std::move(m_requests.front());
        m_requests.pop_front();
        ApplyGeometryRequest(r);
    }
}

bool PathGeometryUpdates::IsPreviewDrawable(PathChangeList& list)
{
    // A drawn list keeps the answer it was drawn with, so its takedown takes the same branches
    // even if the collisions have changed since.
    auto it = m_drawable.find(&list);
    if (it != m_drawable.end())
        return it->second != 0;
    list.Lock().AcquireShared();
    bool join = false;
    for (const PathPartRef& p : list.AddedParts().Parts())
        join = join || p->PartType() == PathPartType_JoinPart;
    list.Lock().ReleaseShared();
    if (join)
        return true;
    // Past this point the list is drawable only if it collides with something, but with no path
    // part. One colliding entity and no colliding parts gives true; a colliding path part gives
    // false.
    if (list.GetCollidingEntities().empty())
        return false;
    PathPartSet parts;
    list.GetCollidingParts(parts);
    return parts.IsEmpty();
}

void PathGeometryUpdates::ApplyGeometryRequest(Request& r)
{
    PathGeometryUpdatePayloadRef payload(new PathGeometryUpdatePayload);
    payload->preview = 0;
    // Removals go first: a grounded part in both lists must end with a fresh decal, and the
    // opposite order would take that decal away again.
    for (const PathPartRef& p : r.removed)
        RecordRemovedPart(p, *payload);
    for (const PathPartRef& p : r.added)
        RecordAddedPart(p, *payload);
    if (m_render)
        m_render->UpdateGroups(r.build, r.remove, nullptr, false, true);
    if (m_supports)
        m_supports->UpdateGroups(r.build, r.remove, r.list.Get(), false, true);
    RebuildEndCaps(r.build, r.remove, nullptr);
    Post(payload);
}

void PathGeometryUpdates::UpdatePreviewGeometry(PathChangeList* oldList, PathChangeList* newList)
{
    PathGeometryUpdatePayloadRef payload(new PathGeometryUpdatePayload);
    payload->preview = 1;
    PathPartSet oldRemoved, newRemoved;
    if (oldList)
    {
        PathChangeList& old = *oldList;
        // The arguments are swapped compared with drawing: the groups built for the preview are
        // now removed, and the groups they replaced are built again.
        if (m_render)
            m_render->UpdateGroups(m_previewReplaced, m_previewGroups, &old, true, false);
        RebuildEndCaps(m_previewReplaced, m_previewGroups, &old);
        const bool shown = old.CanCommit() || IsPreviewDrawable(old);
        if (shown)
        {
            for (const PathPartRef& p : PartsOf(old.AddedParts()))
            {
                if (Draws(*p))
                {
                    if (p->IsGrounded())
                        RemoveTerrainDecal(p.Get());
                    else
                        payload->Drop(p);
                }
                m_changed.erase(p.Get());
            }
        }
        oldRemoved = old.RemovedParts();
        // Reverses how the replaced parts were treated. If the preview was shown they were hidden
        // and only need to reappear; if not, they were drawn as refused and need the committed
        // state back.
        for (const PathPartRef& p : oldRemoved.Parts())
        {
            if (!Draws(*p))
                continue;
            if (!shown)
                Redraw(p, PathDrawState_Committed, *payload);
            else if (p->IsGrounded())
                AddTerrainDecal(p, PathDrawState_Committed);
            else
                payload->SetVisible(p, true);
        }
        for (const PathPartRef& p : m_colliding.Parts())
        {
            // Colliding parts that are also in the added or removed set were already handled by
            // the loops above.
            if (!Draws(*p) || old.AddedParts().Contains(p.Get()) || oldRemoved.Contains(p.Get()))
                continue;
            m_changed.erase(p.Get());
            Redraw(p, PathDrawState_Committed, *payload);
        }
        m_colliding.Clear();
        m_previewGroups.clear();
        m_previewReplaced.clear();
        // The cache is keyed by address, so the entry must go with the list; a later list at the
        // same address would otherwise inherit its answer.
        m_drawable.erase(&old);
    }
    if (newList)
    {
        PathChangeList& list = *newList;
        const bool drawable = IsPreviewDrawable(list);
        m_drawable[&list] = drawable ? 1 : 0;
        m_groups.ComputeRenderGroups(PartsOf(list.AddedParts()), PartsOf(list.RemovedParts()), m_previewGroups,
                                     m_previewReplaced, &list);
        if (m_render)
            m_render->UpdateGroups(m_previewGroups, m_previewReplaced, &list, true, true);
        RebuildEndCaps(m_previewGroups, m_previewReplaced, &list);
        const bool shown = list.CanCommit() || drawable;
        if (shown)
        {
            for (const PathPartRef& p : PartsOf(list.AddedParts()))
            {
                m_changed.insert(p.Get());
                if (!Draws(*p))
                    continue;
                // Each part is judged on its own, so one preview can mix accepted and refused
                // parts.
                const int32_t state = list.CanCommitPart(p, {}) ? PathDrawState_Preview : PathDrawState_Refused;
                if (p->IsGrounded())
                {
                    // Only one decal id is kept per part. Adding without removing first would
                    // overwrite the id of a committed decal, which could then no longer be taken
                    // off the terrain.
                    RemoveTerrainDecal(p.Get());
                    AddTerrainDecal(p, state);
                }
                else
                {
                    payload->SetState(p, state);
                    payload->SetVisible(p, true);
                }
            }
        }
        newRemoved = list.RemovedParts();
        for (const PathPartRef& p : newRemoved.Parts())
        {
            if (!Draws(*p))
                continue;
            // When the new parts are not drawn, the parts they would replace stay visible and are
            // marked as refused instead of being hidden.
            if (!shown)
                Redraw(p, PathDrawState_Refused, *payload);
            else if (p->IsGrounded())
                RemoveTerrainDecal(p.Get());
            else
                payload->SetVisible(p, false);
        }
        list.GetCollidingParts(m_colliding);
        for (const PathPartRef& p : m_colliding.Parts())
        {
            if (!Draws(*p) || list.AddedParts().Contains(p.Get()) || newRemoved.Contains(p.Get()))
                continue;
            m_changed.insert(p.Get());
            Redraw(p, PathDrawState_Refused, *payload);
        }
    }
    // Shape flags change only where the two removed sets differ. With old {A, B} and new {B, C}, A
    // is shown again, C is hidden and B is left alone.
    for (const PathPartRef& p : oldRemoved.Parts())
        if (!newRemoved.Contains(p.Get()))
            SetPartShown(p.Get(), true, false);
    for (const PathPartRef& p : newRemoved.Parts())
        if (!oldRemoved.Contains(p.Get()))
            SetPartShown(p.Get(), false, true);
    if (!payload->IsEmpty())
        Post(payload);
}

void PathGeometryUpdates::RebuildEndCaps(const PathRenderGroupArray& built, const PathRenderGroupArray& removed,
                                         const PathChangeList* list)
{
    PathPartSet clear, rebuild;
    // Collects the parts connected to p that lie outside its group, since their caps depend on
    // what they now meet. Connections are looked up through the given list, or in the committed
    // network when it is null.
    auto neighbours = [&](const PathRenderGroup& g, const PathPartRef& p, bool alsoClear) {
        for (uint64_t e = 0; e < p->NumEnds(); ++e)
        {
            PathPartRef n;
            uint64_t ne = 0;
            if (!m_system.GetConnectedPart(p, e, n, ne, list) || !n)
                continue;
            bool inGroup = false;
            for (const PathPartRef& q : g.parts)
                inGroup = inGroup || q == n;
            if (inGroup)
                continue;
            if (alsoClear)
                clear.Insert(n);
            rebuild.Insert(n);
        }
    };
    for (const PathRenderGroupRef& g : removed)
    {
        if (g->parts.empty())
            continue;
        // Only the first and last part of a group can border another group, so parts in between
        // are not visited. A group of one part gives the same part twice.
        for (const PathPartRef& p : {g->parts.front(), g->parts.back()})
        {
            clear.Insert(p);
            neighbours(*g, p, false);
        }
    }
    for (const PathRenderGroupRef& g : built)
    {
        if (g->parts.empty())
            continue;
        for (const PathPartRef& p : {g->parts.front(), g->parts.back()})
        {
            rebuild.Insert(p);
            neighbours(*g, p, true);
        }
    }
    // Clearing comes before rebuilding because a part may be in both sets and must end with its
    // new cap. A part that is only in the clear set keeps the empty mesh.
    const PathEndCapMesh empty;
    for (const PathPartRef& p : clear.Parts())
        p->SetEndCapMesh(empty);
    for (const PathPartRef& p : rebuild.Parts())
    {
        PathEndCapMesh mesh;
        PathEdit::BuildEndCapMesh(p, m_system, mesh, list);
        p->SetEndCapMesh(mesh);
    }
}

bool PathGeometryUpdates::Draws(const IPathPart& part) const
{
    if (part.PartType() != PathPartType_JoinPart)
        return true;
    // Join parts are drawn only if the services say so; without services none are.
    return m_services && m_services->DrawsAsPath(part);
}

void PathGeometryUpdates::RecordAddedPart(const PathPartRef& part, PathGeometryUpdatePayload& payload)
{
    if (!Draws(*part))
        return;
    // Unlike in Redraw, a grounded part gets a payload entry here as well as its decal.
    payload.SetState(part, PathDrawState_Committed);
    payload.SetVisible(part, true);
    if (part->IsGrounded())
    {
        RemoveTerrainDecal(part.Get());
        AddTerrainDecal(part, PathDrawState_Committed);
    }
}

void PathGeometryUpdates::RecordRemovedPart(const PathPartRef& part, PathGeometryUpdatePayload& payload)
{
    if (!Draws(*part))
        return;
    payload.Drop(part);
    if (part->IsGrounded())
        RemoveTerrainDecal(part.Get());
}

void PathGeometryUpdates::AddTerrainDecal(const PathPartRef& part, int32_t state)
{
    const EntityID terrain = m_system.Builder().TerrainEntity();
    const PathType* type = part->GetPathType();
    PathMaterialData material;
    if (!m_services || terrain == 0 || !type || !m_services->FindPathMaterial(type->sMaterialName.GetText(), material))
        return;
    // Platform joins use slot 0 in every state, as does any state outside 0 to 2. State 2 picks
    // slot 2 on an ordinary part, but slot 0 on a platform join.
    const int32_t slot = IsPlatformJoinPart(*part) || state < 0 || state > 2 ? 0 : state;
    std::vector<PathDecalOutlineEntry> outline;
    for (const PathEdgeElement& e : *part->GetElements())
    {
        const fVector4* c = e.controlPoints;
        // The outline is flat, taking X and Z of three control points per edge; the vertical
        // extent comes from the part's bounds below.
        outline.push_back({{c[0].X(), c[0].Z()}, {c[1].X(), c[1].Z()}, {c[2].X(), c[2].Z()}});
    }
    const PathPartBounds& b = *part->GetBounds();
    const uint64_t id = m_services->AddTerrainDecal(terrain, material.decal[slot], outline, b.min.Y(), b.max.Y());
    // An id of 0 means no decal was made, so nothing is recorded and a later removal does nothing.
    if (id != 0)
        m_decals[part.Get()] = {part, id};
}

void PathGeometryUpdates::RemoveTerrainDecal(const IPathPart* part)
{
    auto it = m_decals.find(part);
    if (it == m_decals.end())
        return;
    if (m_services)
        m_services->RemoveTerrainDecal(m_system.Builder().TerrainEntity(), it->second.second);
    // The record is dropped even when there are no services to remove the decal through.
    m_decals.erase(it);
}

void PathGeometryUpdates::Redraw(const PathPartRef& part, int32_t state, PathGeometryUpdatePayload& payload)
{
    if (part->IsGrounded())
    {
        RemoveTerrainDecal(part.Get());
        AddTerrainDecal(part, state);
        return;
    }
    payload.Drop(part);
    payload.SetState(part, state);
    payload.SetVisible(part, true);
}

void PathGeometryUpdates::SetPartShown(const IPathPart* part, bool shown, bool hiddenByPreview)
{
    const EntityID entry = m_system.EntryOf(part);
    if (!m_services || entry == 0)
        return;
    // The flags are built from zero on every call. A shown elevated part gets both shown flags, a
    // grounded one only the first, and a part hidden by the preview only the hidden flag.
    uint16_t flags = shown ? kPathShapeShown : 0;
    if (shown && !part->IsGrounded())
        flags |= kPathShapeShownElevated;
    if (hiddenByPreview)
        flags |= kPathShapeHiddenByPreview;
    m_services->SetPartShapeFlags(entry, flags);
}

void PathGeometryUpdates::Post(const PathGeometryUpdatePayloadRef& payload)
{
    // The handle is passed on as it stands, including -1 before one is set.
    if (m_services)
        m_services->PostGeometryUpdate(m_renderHandle, payload);
}
} // namespace Game::PathsLib
