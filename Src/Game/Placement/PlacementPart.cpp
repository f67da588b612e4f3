// Placement parts: data changes with their marking for the update pass, commit states, the part
// block of the save, and one entity part's update step.
#include "Src/Game/Placement/PlacementPart.h"

#include "Src/Game/Placement/PlacementPartManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

namespace Game::PlacementLib
{
// Holds each part's committed and current data and brings the entity of a scenery part in line
// with it. Setting, committing and reverting swap data handles through ChangeData, which takes
// listLock and then the part's lock itself, so its callers must hold neither. For entity parts the
// mark queues the part, and the entity work happens later in Update, which the manager's pass
// repeats until it returns false. Update works from m_current and keeps in m_applied the data the
// entity was last given, so a removal can still use it.
template <typename F>
void PlacementPart::ChangeData(F&& change)
{
    fScopedExclusiveLock lists(m_manager->m_listLock);
    fScopedExclusiveLock own(m_lock);
    change();
    // An editor may hold the part while a pass erases it (found just before the erase): its new
    // data brings it back, so no part lives outside the map with an entity of its own.
    m_manager->RestorePartLocked(this);
    MarkForUpdateLocked();
}

PlacementPartDataRef PlacementPart::GetCommittedData() const
{
    fScopedSharedLock lock(m_lock);
    return m_committed;
}

PlacementPartDataRef PlacementPart::GetCurrentData() const
{
    fScopedSharedLock lock(m_lock);
    return m_current;
}

bool PlacementPart::HasCurrentData() const
{
    fScopedSharedLock lock(m_lock);
    return bool(m_current);
}

bool PlacementPart::HasCommittedData() const
{
    fScopedSharedLock lock(m_lock);
    return bool(m_committed);
}

void PlacementPart::SetCurrentData(const PlacementPartDataRef& data)
{
    // Null is tested first because Accepts dereferences its argument. The committed data is left
    // alone, so Revert can still go back to it.
    ChangeData([&] { m_current = data && Accepts(data.Get()) ? data : PlacementPartDataRef(); });
}

void PlacementPart::Commit()
{
    // Both handles now refer to the same data, so the next Update passes preview as false. The
    // part is marked although its current data did not change, because that is how the entity
    // learns that the preview is over.
    ChangeData([&] { m_committed = m_current; });
}

void PlacementPart::Revert()
{
    ChangeData([&] { m_current = m_committed; });
}

void PlacementPart::Serialise(Serialisation::Writer& w, const PlacementIDIndexMap& indices, uint32_t version) const
{
    fScopedSharedLock lock(m_lock);
    if (!m_committed)
        return;
    w.WriteUInt(m_committed->GetKind(), 8);
    // Data kind, then the resource name for entity parts, then the data's own block: Deserialise
    // and CheckParts read in this same order. The name is written even when it is empty, since the
    // reader expects one for every part of kind 1.
    if (GetPartKind() == 1)
    {
        const auto* scenery = m_committed->IsA(ModularSceneryPartData::kTypeId)
                                  ? static_cast<const ModularSceneryPartData*>(m_committed.Get())
                                  : nullptr;
        w.WriteStringRef(scenery ? scenery->resourceName : fStringA());
    }
    m_committed->Serialise(w, indices, version);
}

bool PlacementPart::Deserialise(Serialisation::Reader& r, uint32_t version, const PlacementIDRemap& remap)
{
    const uint8_t kind = uint8_t(r.ReadUInt(8));
    fStringA resourceName;
    if (GetPartKind() == 1)
        r.ReadStringRef(resourceName);
    // The name has to be read before this point because the scenery factory needs it along with
    // the kind. After a failed read no data is made, so a leftover kind value cannot choose a
    // class.
    PlacementPartDataRef data = r.HasFailed() ? PlacementPartDataRef() : MakeData(kind, resourceName);
    if (!data)
        return false;
    bool ok = false;
    fScopedExclusiveLock lists(m_manager->m_listLock);
    fScopedExclusiveLock own(m_lock);
    // The part's lock is held exclusively for the whole read, so the getters cannot hand out data
    // that is only half filled.
    m_current = data;
    ok = data->Deserialise(r, version, remap);
    if (!ok)
    {
        m_current = PlacementPartDataRef();
        return false;
    }
    // Loaded data counts as committed: the two handles are equal, so the entity is made without
    // the preview flag.
    m_committed = m_current;
    m_manager->RestorePartLocked(this);
    MarkForUpdateLocked();
    return ok;
}

// ---- data parts ----

bool DataPlacementPart::Accepts(const PlacementPartDataBase* data) const { return data->IsA(BuildingGroupPartData::kTypeId); }

PlacementPartDataRef DataPlacementPart::MakeData(uint8_t kind, const fStringA&) const
{
    return m_manager->CreateGroupData(kind);
}

int32_t DataPlacementPart::GetCommitState() const
{
    fScopedSharedLock lock(m_lock);
    // The result of CreateEntity serves as the test. A data part has no entity or requests of its
    // own, so 0 and -1 stand in for them. Having no data can be committed, since that is a
    // removal.
    if (!m_current || m_current->CreateEntity(m_id, 0, false, -1))
        return kCommitState_CanCommit;
    return kCommitState_CannotCommit;
}

// ---- entity parts ----

bool EntityPlacementPart::Accepts(const PlacementPartDataBase* data) const { return data->IsA(ModularSceneryPartData::kTypeId); }

PlacementPartDataRef EntityPlacementPart::MakeData(uint8_t kind, const fStringA& resourceName) const
{
    return m_manager->CreatePartData(kind, resourceName);
}

void EntityPlacementPart::MarkForUpdateLocked()
{
    // One mark covers all changes until Update clears it, so SetCurrentData followed by Commit
    // queues the part once.
    if (m_updatePending)
        return;
    m_updatePending = true;
    // A part whose creation is pending is still in the list from its creation.
    if (!m_creationPending)
        m_manager->AddPartRequiringUpdateLocked(this);
}

int32_t EntityPlacementPart::GetCommitState() const
{
    fScopedSharedLock lock(m_lock);
    // While work is pending the entity does not yet match m_current, so an overlap test would
    // judge an outdated state. The answer settles after a later pass.
    if (m_updatePending || m_creationPending)
        return kCommitState_Undecided;
    if (!m_current)
        return kCommitState_CanCommit;
    return m_current->IsFreeOfOverlaps(m_entity) ? kCommitState_CanCommit : kCommitState_CannotCommit;
}

bool EntityPlacementPart::NeedsWork() const
{
    fScopedSharedLock lock(m_lock);
    return m_updatePending || m_creationPending;
}

EntityID EntityPlacementPart::GetEntity() const
{
    fScopedSharedLock lock(m_lock);
    return m_entity;
}

PlacementPartDataRef EntityPlacementPart::GetAppliedData() const
{
    fScopedSharedLock lock(m_lock);
    return m_applied;
}

// Takes the part one step further without waiting for requests; true asks the manager to call
// again. A new part needs at least two calls: the first creates the entity and returns true, and a
// later one, once the requests under the token have completed, records the entity in the maps and
// returns false.
bool EntityPlacementPart::Update()
{
    fScopedExclusiveLock own(m_lock);
    PlacementEntityServices* entities = m_manager->m_entities;
    const PlacementPartDataRef p = m_current;
    const bool preview = !(m_current == m_committed);
    if (!p)
    {
        // The data went away while the entity was still being created. The creation is finished
        // first, so OnRemoved follows OnEntityCreated, and m_applied is used because m_current is
        // already empty.
        if (m_creationPending)
        {
            if (!entities->HaveRequestsCompleted(m_requestToken))
                return true;
            m_manager->SetEntityForPlacementID(m_entity, m_id);
            if (m_applied)
                m_applied->OnEntityCreated(m_id, m_entity, preview);
            m_creationPending = false;
        }
        m_updatePending = false;
        if (m_entity)
        {
            if (m_applied)
                m_applied->OnRemoved(m_id, m_entity, preview);
            {
                // Both directions are erased before the entity is destroyed, so a lookup cannot
                // return an entity that is already gone.
                fScopedExclusiveLock maps(m_manager->m_mapLock);
                m_manager->m_entityToPlacementID.Erase(m_entity);
                m_manager->m_placementIDToEntity.Erase(m_id);
            }
            entities->DestroyEntity(m_entity);
            m_entity = 0;
            m_applied = PlacementPartDataRef();
        }
        return false;
    }
    if (!m_entity)
    {
        m_entity = entities->CreateEntity();
        p->CreateEntity(m_id, m_entity, preview, m_requestToken);
        m_applied = p;
        // The newest data has just been used, so the mark is settled. A change during creation
        // sets it again, and the call that completes the creation then also runs OnMoved with the
        // newer data.
        m_updatePending = false;
        m_creationPending = true;
        return true;
    }
    // Moves wait for the requests too: until they complete the mark stays set, true is returned
    // and the part remains queued.
    if (entities->HaveRequestsCompleted(m_requestToken))
    {
        if (m_creationPending)
        {
            m_manager->SetEntityForPlacementID(m_entity, m_id);
            p->OnEntityCreated(m_id, m_entity, preview);
            m_creationPending = false;
        }
        if (m_updatePending)
        {
            p->OnMoved(m_id, m_entity, preview);
            m_applied = p;
            m_updatePending = false;
        }
    }
    return m_updatePending || m_creationPending;
}
} // namespace Game::PlacementLib
