// Track holders: section states, commits and the commit test.
#include "Src/Game/Track/TrackHolderImpl.h"

#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackHolderWorld.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/Track/TrackWorldServices.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <algorithm>

namespace Game::TrackLib
{
// Keeps a track's section list in step with the sections' states and turns that list into world
// entities on commit. Before a commit, a state change touches the list and the end registry and
// may note a saved entity id. Commit then creates and builds the listed sections, and later state
// changes build or destroy entities at once. AddToWorld has to come before Commit, because section
// entities are queued below m_entity. The spin lock is not recursive: a section's Build, which
// runs under it, must not call back into a method that takes it.
TrackHolderImpl::TrackHolderImpl(TrackComponentManager& track, TrackHolderWorld& world, const fStringA& trackPrefab,
                                 const fStringA& rideType, const fTransformQ& transform)
    : m_track(track), m_world(world), m_rideType(rideType), m_trackPrefab(trackPrefab), m_previewTransform(transform),
      m_committedTransform(transform)
{
}

TrackHolderImpl::~TrackHolderImpl()
{
    // Every section leaves the registry before it goes.
    Lock();
    for (const TrackSectionBaseRef& s : m_sections)
        s->SetState(kSectionRemoved, m_ends);
    // Members are destroyed in reverse order of declaration, so without this clear m_ends would go
    // before the sections' references.
    m_sections.clear();
    m_ends.Clear();
    Unlock();
}

void TrackHolderImpl::Lock() const
{
    int32_t expected = 0;
    while (!m_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
    {
        // A failed exchange writes the value it found into expected; left at 1, the next try would
        // match a held lock and succeed.
        expected = 0;
        fSpinBackoff(32);
    }
}

uint64_t TrackHolderImpl::SectionCount() const
{
    Lock();
    const uint64_t n = m_sections.size();
    Unlock();
    return n;
}

void TrackHolderImpl::AddToWorld(EntityID preassigned, uint64_t token)
{
    m_entity = m_world.QueueCreateEntity(m_trackPrefab.CStr(), token, kNoEntity, preassigned, Rides::IdentityTransform());
    m_track.AddHolder(m_entity, TrackHolderRef(this));
}

void TrackHolderImpl::RemoveFromWorld()
{
    // Copied because a reset sets m_entity to kNoEntity, after which the entity could no longer be
    // destroyed here.
    const EntityID entity = m_entity;
    // The Track map entry goes first; its release resets the sections.
    m_track.RemoveHolder(entity);
    if (entity != kNoEntity)
        m_world.DestroyEntity(entity);
    ResetSections();
}

void TrackHolderImpl::CreateSectionEntity(TrackSectionBase& section)
{
    // An id the section already has, such as one from a save, is passed as preassigned and so
    // kept.
    const EntityID saved = section.GetSectionEntity();
    const EntityID id = m_world.QueueCreateEntity("TrackSection", GetToken(), m_entity, saved, Rides::IdentityTransform());
    section.SetEntities(id, m_entity);
    if (TrackSectionComponentManager* sections = m_world.Sections())
        sections->AddSection(id, TrackSectionRef(&section));
}

void TrackHolderImpl::SetSectionState(TrackSectionBase& section, uint32_t state, EntityID savedEntity)
{
    // Erasing from the list may drop the last other reference, and the section is still used
    // below.
    TrackSectionBaseRef keep(&section);
    Lock();
    const uint32_t old = section.GetStateFlags();
    section.SetState(state, m_ends);
    // The list changes just when a section enters or leaves the removed state. The erase relies on
    // this: a section in another state must already be in this holder's list, or find returns end.
    const bool wasRemoved = old == kSectionRemoved, isRemoved = state == kSectionRemoved;
    if (wasRemoved != isRemoved)
    {
        if (wasRemoved)
            m_sections.push_back(keep);
        else
            m_sections.erase(std::find(m_sections.begin(), m_sections.end(), keep));
    }
    if (!isRemoved)
    {
        if (!m_committed)
        {
            // Nothing is queued yet; the saved id waits here until Commit passes it on through
            // CreateSectionEntity.
            if (savedEntity != kNoEntity)
                section.SetEntities(savedEntity, m_entity);
        }
        else
        {
            if (section.GetSectionEntity() == kNoEntity || section.GetTrackEntity() != m_entity)
                CreateSectionEntity(section);
            section.Build(*this, section.GetSectionEntity(), GetToken());
        }
    }
    else if (section.GetSectionEntity() != kNoEntity && m_committed)
    {
        const EntityID entity = section.GetSectionEntity();
        if (TrackSectionComponentManager* sections = m_world.Sections())
            sections->RemoveSection(entity);
        m_world.DestroyEntity(entity);
        section.Reset();
    }
    Unlock();
}

void TrackHolderImpl::UpdateTransform()
{
    if (!m_committed)
        return;
    const fTransformQ& shown = m_usePreview ? m_previewTransform : m_committedTransform;
    fTransform r;
    fTransform::FromTransformQ(shown, r);
    const float matrix[12] = {r.R.X(), r.R.Y(), r.R.Z(), r.U.X(), r.U.Y(), r.U.Z(),
                              r.F.X(), r.F.Y(), r.F.Z(), shown.position.X(), shown.position.Y(), shown.position.Z()};
    m_world.SetTrackTransform(m_entity, shown, matrix);
}

void TrackHolderImpl::Commit(TrackWorldServices& services)
{
    // Set first, since UpdateTransform returns early while it is false.
    m_committed = true;
    UpdateTransform();
    // The new token must be in place before the loop, which queues section entities and builds
    // under GetToken().
    SetToken(services.TakeRequestToken());
    Lock();
    for (const TrackSectionBaseRef& s : m_sections)
    {
        if (s->GetStateFlags() == kSectionRemoved)
            continue;
        CreateSectionEntity(*s);
        s->Build(*this, s->GetSectionEntity(), GetToken());
    }
    Unlock();
}

void TrackHolderImpl::ResetSections()
{
    m_committed = false;
    m_usePreview = false;
    SetToken(kNoToken);
    Lock();
    for (const TrackSectionBaseRef& s : m_sections)
        s->Reset();
    Unlock();
    m_entity = kNoEntity;
}

TrackSection* TrackHolderImpl::FindStation() const
{
    TrackSection* found = nullptr;
    Lock();
    for (const TrackSectionBaseRef& s : m_sections)
        if (s->GetStateFlags() == kSectionCommitted && s->IsStation())
        {
            // The first match in entry order wins; the pointer carries no reference of its own.
            found = s.Get();
            break;
        }
    Unlock();
    return found;
}

void TrackHolderImpl::CollectSavedSections(std::vector<TrackSectionBaseRef>& out) const
{
    Lock();
    for (const TrackSectionBaseRef& s : m_sections)
        if (IsJoinableState(s->GetStateFlags()))
            out.push_back(s);
    Unlock();
}

bool TrackHolderImpl::CanCommitSection(const TrackSectionBase& section, bool ignoreTerrain)
{
    std::vector<std::vector<fVector4>> shapes;
    section.CollectCommitShapes(*this, shapes, -0.01f);
    // The shapes are in the track's space; the world's entities stand where the track's shown
    // transform places it.
    fTransform shown;
    fTransform::FromTransformQ(m_usePreview ? m_previewTransform : m_committedTransform, shown);
    for (std::vector<fVector4>& shape : shapes)
        for (fVector4& p : shape)
            p = fVector4(shown.TransformPoint(fVector3(p.X(), p.Y(), p.Z(), 0.0f)).m);
    TrackSectionComponentManager* sections = m_world.Sections();
    std::vector<EntityID> found;
    for (const std::vector<fVector4>& shape : shapes)
    {
        if (shape.empty())
            continue;
        found.clear();
        m_world.FindOverlapping(shape, found);
        for (EntityID e : found)
        {
            // An entity that is no section blocks the commit unless the manager calls it dangling;
            // with no manager, whatever overlaps blocks.
            if (!sections || !sections->HasSection(e))
            {
                if (sections && sections->IsDangling(e))
                    continue;
                return false;
            }
            const TrackSectionRef other = sections->GetSection(e);
            if (other && other.Get() != &section && IsBlockingState(other->GetStateFlags()))
                return false;
        }
        if (!ignoreTerrain)
        {
            fVector4 sum(0.0f, 0.0f, 0.0f, 0.0f);
            for (const fVector4& p : shape)
                sum = fVector4(sum.m + p.m);
            // Terrain is tested around the mean of the points, not over the whole hull: four
            // points at height 0 and four at height 2 give a sphere at height 1. The empty check
            // above keeps the division valid.
            const float k = 1.0f / float(shape.size());
            const fVector3 centre(sum.X() * k, sum.Y() * k, sum.Z() * k, 0.0f);
            if (m_world.TerrainSphereHit(centre, 0.1f))
                return false;
        }
    }
    return true;
}
} // namespace Game::TrackLib
