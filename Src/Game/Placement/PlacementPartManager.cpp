// The placement part manager: the part and entity maps, the update pass over the parts whose data
// changed, and the "PlacementPartData" save client.
#include "Src/Game/Placement/PlacementPartManager.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"

namespace Game::PlacementLib
{
// Owns the parts by placement id, steps changed ones until their entities match, and saves and
// loads them. A changed entity part puts itself in m_partsRequiringUpdate, ReleasePart moves an
// emptied one to m_partsBeingRemoved, and ProcessPartsRequiringUpdate works through both lists
// under listLock. A load reserves a block of ids, creates the parts and lets each read itself,
// which marks entity parts for the same pass. Init has to come before any of this, since the
// services and the scenery world are null until then.
const uint32_t PlacementPartManager::kServiceTypeId = fTakeWorldServiceTypeId();

EntityID EntityManagerPlacementServices::CreateEntity()
{
    // This is the innermost lock: Update arrives here holding listLock and a part's lock, so
    // nothing between Lock and Unlock may take either of those.
    m_entities->Lock();
    const EntityID e = m_entities->CreateEntity();
    m_entities->Unlock();
    return e;
}

int64_t EntityManagerPlacementServices::TakeRequestToken() { return int64_t(m_entities->TakeRequestToken()); }

bool EntityManagerPlacementServices::HaveRequestsCompleted(int64_t token)
{
    return m_entities->HaveRequestsCompleted(uint64_t(token));
}

void EntityManagerPlacementServices::DestroyEntity(EntityID entity) { m_entities->DestroyEntity(entity); }

void PlacementPartSaveClient::Save(Serialisation::Writer& writer) { m_owner.SaveParts(writer); }

bool PlacementPartSaveClient::Stage(Serialisation::Reader& reader, uint32_t savedVersion)
{
    // The result is remembered so that the Load that follows does not check the same bytes a
    // second time.
    m_staged = m_owner.CheckParts(reader, savedVersion);
    return m_staged;
}

void PlacementPartSaveClient::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    if (!m_staged)
    {
        // Unstaged: the bytes are checked on a copy of the reader first.
        if (auto* binary = dynamic_cast<Serialisation::BinaryReader*>(&reader))
        {
            // Checking advances the reader it is given, so it runs on a copy and the original
            // still stands at the start for LoadParts. If the check fails, no part has been
            // created and no id used.
            Serialisation::BinaryReader copy = *binary;
            if (!Stage(copy, savedVersion))
                return;
        }
    }
    // One staging covers one load; the next Load checks again unless Stage has run anew.
    m_staged = false;
    m_owner.LoadParts(reader, savedVersion);
}

PlacementPartManager::PlacementPartManager() : m_saveClient(*this) {}

PlacementPartManager::~PlacementPartManager()
{
    // The serialisation was given a pointer to m_saveClient, which is a member of this object, so
    // the registration has to end before the members are destroyed.
    if (m_serialisation)
        m_serialisation->UnregisterClient(kSaveClientName);
    m_partsRequiringUpdate.Clear();
    m_partsBeingRemoved.Clear();
    m_parts.clear();
}

void PlacementPartManager::Init(PlacementEntityServices* entities, Serialisation::WorldSerialisation* serialisation,
                                ModularSceneryWorld* sceneryWorld)
{
    m_entities = entities;
    m_serialisation = serialisation;
    m_sceneryWorld = sceneryWorld;
    if (m_serialisation)
        m_serialisation->RegisterClient(kSaveClientName, kSaveVersion, &m_saveClient);
}

PlacementPartRef PlacementPartManager::GetPart(int32_t id) const
{
    fScopedSharedLock maps(m_mapLock);
    const auto it = m_parts.find(id);
    // The counted reference is taken under the lock, so the part stays alive for the caller even
    // if it is erased from the map right afterwards.
    return it == m_parts.end() ? PlacementPartRef() : it->second;
}

bool PlacementPartManager::PlacementPartExists(int32_t id) const
{
    fScopedSharedLock maps(m_mapLock);
    return m_parts.count(id) != 0;
}

PlacementPartRef PlacementPartManager::CreateDataPart(int32_t id)
{
    PlacementPartRef part(new DataPlacementPart(id, this));
    fScopedExclusiveLock maps(m_mapLock);
    m_parts[id] = part;
    return part;
}

PlacementPartRef PlacementPartManager::CreateEntityPart(int32_t id)
{
    // The token stays with the part for its whole life; Update uses it to ask whether the entity's
    // requests have completed. It is taken before mapLock, so that lock covers only the map write.
    const int64_t token = m_entities ? m_entities->TakeRequestToken() : -1;
    PlacementPartRef part(new EntityPlacementPart(id, this, token));
    fScopedExclusiveLock maps(m_mapLock);
    m_parts[id] = part;
    return part;
}

EntityID PlacementPartManager::PlacementIDToEntityID(int32_t id) const
{
    fScopedSharedLock maps(m_mapLock);
    // An entity still being created is not found here, because Update records it only once its
    // requests have completed. The result is 0 until then.
    const EntityID* e = m_placementIDToEntity.Find(id);
    return e ? *e : 0;
}

int32_t PlacementPartManager::EntityIDToPlacementID(EntityID entity) const
{
    fScopedSharedLock maps(m_mapLock);
    const int32_t* id = m_entityToPlacementID.Find(entity);
    return id ? *id : kNoPlacementID;
}

void PlacementPartManager::SetEntityForPlacementID(EntityID entity, int32_t id)
{
    // Both maps are written in one exclusive scope, so a lookup cannot fall between the two writes
    // and find only one direction.
    fScopedExclusiveLock maps(m_mapLock);
    m_entityToPlacementID[entity] = id;
    m_placementIDToEntity[id] = entity;
}

// fetch_add returns the old value, so the first id is 1 and the counter holds the last id handed
// out. Relaxed order is enough because only the uniqueness of the number matters; no other data is
// published through it.
int32_t PlacementPartManager::TakePlacementID() { return m_nextPlacementID.fetch_add(1, std::memory_order_relaxed) + 1; }

void PlacementPartManager::AddPartRequiringUpdateLocked(PlacementPart* part)
{
    // The list holds a counted reference, so a queued part stays alive until the pass drops it,
    // even if it leaves the map earlier.
    m_partsRequiringUpdate.PushBack(PlacementPartRef(part));
}

void PlacementPartManager::ErasePartLocked(PlacementPart* part)
{
    // The data is tested before mapLock is taken, because these calls take the part's lock, which
    // comes earlier in the lock order. The answer stays valid since giving a part new data needs
    // listLock, which the caller holds.
    if (part->HasCommittedData() || part->HasCurrentData())
        return;
    // Only the part itself: a part made later under the same id stays.
    fScopedExclusiveLock maps(m_mapLock);
    const auto it = m_parts.find(part->GetPlacementID());
    if (it != m_parts.end() && it->second.Get() == part)
        m_parts.erase(it);
}

void PlacementPartManager::RestorePartLocked(PlacementPart* part)
{
    fScopedExclusiveLock maps(m_mapLock);
    auto it = m_parts.find(part->GetPlacementID());
    // When another part has taken the id meanwhile, that one stays and this part is not put back.
    // For a part that was never erased nothing changes.
    if (it == m_parts.end())
        m_parts.emplace(part->GetPlacementID(), PlacementPartRef(part));
}

void PlacementPartManager::ReleasePart(PlacementPart* part)
{
    if (!part)
        return;
    fScopedExclusiveLock lists(m_listLock);
    // A data part has no entity to take down, so it can leave the map at once instead of waiting
    // for a pass.
    if (part->GetPartKind() == 0)
    {
        ErasePartLocked(part);
        return;
    }
    for (uint64_t i = 0; i < m_partsRequiringUpdate.Count(); ++i)
        if (m_partsRequiringUpdate[i].Get() == part)
        {
            // The last entry fills the gap, so releasing A from A, B, C leaves C, B. Leaving the
            // part in this list would have the pass step it from both lists.
            m_partsRequiringUpdate[i] = m_partsRequiringUpdate[m_partsRequiringUpdate.Count() - 1];
            m_partsRequiringUpdate.Erase(m_partsRequiringUpdate.Count() - 1);
            break;
        }
    // Released again before a pass (removed, restored, removed): listed once.
    for (const PlacementPartRef& r : m_partsBeingRemoved)
        if (r.Get() == part)
            return;
    m_partsBeingRemoved.PushBack(PlacementPartRef(part));
}

bool PlacementPartManager::HasPartsRequiringUpdate() const
{
    fScopedSharedLock lists(m_listLock);
    return m_partsRequiringUpdate.Count() != 0 || m_partsBeingRemoved.Count() != 0;
}

void PlacementPartManager::ProcessPartsRequiringUpdate()
{
    fScopedExclusiveLock lists(m_listLock);
    uint64_t kept = 0;
    for (uint64_t i = 0; i < m_partsRequiringUpdate.Count(); ++i)
    {
        // The cast holds because only entity parts get into the two lists: data parts keep the
        // empty MarkForUpdateLocked, and ReleasePart returns early for them.
        auto* part = static_cast<EntityPlacementPart*>(m_partsRequiringUpdate[i].Get());
        // Parts with work left are packed to the front. kept never passes i, so no unread entry is
        // overwritten: if the first and fourth of four parts return true, kept ends at 2 and
        // Resize drops the rest. listLock is held throughout, so the list cannot grow meanwhile.
        if (part->Update())
            m_partsRequiringUpdate[kept++] = m_partsRequiringUpdate[i];
    }
    m_partsRequiringUpdate.Resize(kept);

    kept = 0;
    for (uint64_t i = 0; i < m_partsBeingRemoved.Count(); ++i)
    {
        auto* part = static_cast<EntityPlacementPart*>(m_partsBeingRemoved[i].Get());
        // A part given data again after its release finishes its work from this list too: its mark
        // was still set, so MarkForUpdateLocked did not queue it a second time.
        if (part->NeedsWork() && part->Update())
        {
            m_partsBeingRemoved[kept++] = m_partsBeingRemoved[i];
            continue;
        }
        // A part given data again after its release (its removal undone before this pass) is
        // live: it leaves the list but keeps its id.
        ErasePartLocked(part);
    }
    m_partsBeingRemoved.Resize(kept);
}

PlacementPartDataRef PlacementPartManager::CreatePartData(uint8_t kind, const fStringA& resourceName) const
{
    return CreateSceneryPartData(kind, resourceName, m_sceneryWorld);
}

void PlacementPartManager::SaveParts(Serialisation::Writer& writer, uint32_t version) const
{
    // The parts are taken under mapLock and read after it: a part's lock is never taken inside
    // mapLock (the pass takes mapLock inside a part's lock).
    fArray<PlacementPartRef> all;
    {
        fScopedSharedLock maps(m_mapLock);
        for (const auto& [id, part] : m_parts)
            all.PushBack(part);
    }
    fArray<PlacementPart*> saved;
    PlacementIDIndexMap indices;
    for (const PlacementPartRef& part : all)
        if (part->HasCommittedData())
        {
            // The index is the part's position among the saved parts, not its id: with ids 3, 7
            // and 9 where 7 has no committed data, 3 maps to 0 and 9 to 1. The map is complete
            // before the first part is written, so a block can refer to a part that comes later.
            indices.Add(part->GetPlacementID(), int32_t(saved.Count()));
            saved.PushBack(part.Get());
        }
    writer.WriteUInt(uint32_t(saved.Count()), 32);
    for (PlacementPart* part : saved)
    {
        writer.WriteUInt(part->GetPartKind(), 8);
        part->Serialise(writer, indices, version);
    }
}

bool PlacementPartManager::LoadParts(Serialisation::Reader& reader, uint32_t version)
{
    const uint32_t count = reader.ReadUInt(32);
    if (reader.HasFailed())
        return false;
    // New ids take the counter + 1, so a counter above 0 may be an id in use: loaded ids then
    // start above it (at 0 while none was handed out) and the counter moves to the last loaded
    // one or beyond. They must stay non-negative 32-bit values: a corrupt count would wrap the
    // counter and let new parts replace live ones.
    int32_t last = m_nextPlacementID.load(std::memory_order_relaxed);
    int64_t first = 0;
    // The whole id range is reserved before any part is made, so ids taken by other threads during
    // the load cannot collide with it. A failed exchange reloads last, and the range is worked out
    // and checked again.
    do
    {
        // With the counter at 5 and 3 parts, the parts get ids 6, 7 and 8, the counter becomes 9
        // and the next new id is 10. With the counter at 0 they get 0, 1 and 2.
        first = last > 0 ? int64_t(last) + 1 : int64_t(last);
        // The sum is made in 64 bits so it cannot wrap before the test: a first id of 2147483640
        // with 10 parts gives 2147483650, which is above INT32_MAX and is refused.
        if (first < 0 || uint64_t(first) + count > uint64_t(INT32_MAX))
            return false;
    } while (!m_nextPlacementID.compare_exchange_weak(last, int32_t(uint64_t(first) + count), std::memory_order_relaxed));
    const int32_t base = int32_t(first);
    // Position i in the save becomes id base + i, the counterpart of the indices SaveParts hands
    // out. The remap carries the same base and count to each part's data.
    const PlacementIDRemap remap{base, count};
    for (uint32_t i = 0; i < count; ++i)
    {
        if (reader.HasFailed())
            return false;
        const int32_t id = base + int32_t(i);
        const uint32_t kind = reader.ReadUInt(8);
        if (reader.HasFailed() || kind > 1)
            return false;
        PlacementPartRef part = kind == 0 ? CreateDataPart(id) : CreateEntityPart(id);
        if (!part->Deserialise(reader, version, remap))
        {
            // Dropped: a part that did not read whole was never marked.
            fScopedExclusiveLock lists(m_listLock);
            ErasePartLocked(part.Get());
        }
    }
    return !reader.HasFailed();
}

// Follows the read order of LoadParts and PlacementPart::Deserialise, so a change of layout there
// has to be made here as well. It is stricter than the load: one part that cannot be read fails
// the whole check, while LoadParts drops that part and goes on as long as the reader has not
// failed.
bool PlacementPartManager::CheckParts(Serialisation::Reader& reader, uint32_t version) const
{
    const uint32_t count = reader.ReadUInt(32);
    if (reader.HasFailed())
        return false;
    const int32_t base = m_nextPlacementID.load(std::memory_order_relaxed);
    if (base < 0 || uint64_t(base) + count > uint64_t(INT32_MAX))
        return false;
    // The counter is only read here, not moved. These ids merely let the data deserialise, and the
    // data is dropped at the end of each round.
    const PlacementIDRemap remap{base, count};
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t partKind = reader.ReadUInt(8);
        if (reader.HasFailed() || partKind > 1)
            return false;
        const uint8_t kind = uint8_t(reader.ReadUInt(8));
        fStringA resourceName;
        if (partKind == 1)
            reader.ReadStringRef(resourceName);
        if (reader.HasFailed())
            return false;
        const PlacementPartDataRef data = partKind == 0 ? CreateGroupData(kind) : CreatePartData(kind, resourceName);
        if (!data || !data->Deserialise(reader, version, remap))
            return false;
    }
    return !reader.HasFailed();
}

uint64_t PlacementPartManager::PartCount() const
{
    fScopedSharedLock maps(m_mapLock);
    return m_parts.size();
}

uint64_t PlacementPartManager::EntityCount() const
{
    fScopedSharedLock maps(m_mapLock);
    // Entities whose creation is still pending are not counted, since they enter this map only on
    // completion.
    return m_placementIDToEntity.Size();
}

uint32_t PlacementPartManager::PendingUpdateCount() const
{
    fScopedSharedLock lists(m_listLock);
    // Parts waiting for removal are not included, so 0 here does not mean the pass has nothing to
    // do; HasPartsRequiringUpdate looks at both lists.
    return uint32_t(m_partsRequiringUpdate.Count());
}

uint32_t PlacementPartManager::PendingRemovalCount() const
{
    fScopedSharedLock lists(m_listLock);
    return uint32_t(m_partsBeingRemoved.Count());
}

void PlacementPartManager::ForEachPart(void (*visit)(void* context, PlacementPart& part), void* context) const
{
    // The visitor runs on a snapshot with no manager lock held, so it may call back into the
    // manager or change parts. A part erased since the snapshot is still visited, kept alive by
    // its reference.
    fArray<PlacementPartRef> all;
    {
        fScopedSharedLock maps(m_mapLock);
        for (const auto& [id, part] : m_parts)
            all.PushBack(part);
    }
    for (const PlacementPartRef& part : all)
        visit(context, *part);
}
} // namespace Game::PlacementLib
