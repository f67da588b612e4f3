// The world's placement part manager: owns every placement part, maps placement ids to entities
// and back, saves and loads the parts as the save client "PlacementPartData" (version 10, loading
// versions above 4), and runs the update pass that makes, moves and destroys the parts' entities.
// Parts live in an id-ordered map, so saves list them in id order and a loaded world saves back to
// the same bytes. Locks: listLock (the two work arrays), then a part's lock, then mapLock (the
// three maps), then the entity manager's; marking a part takes them in the same order.
#pragma once

#include "Src/Game/Placement/PlacementEntityServices.h"
#include "Src/Game/Placement/PlacementPart.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/world/WorldService.h"

#include <atomic>
#include <map>

namespace Game::PlacementLib
{
class PlacementPartManager;

class PlacementPartSaveClient final : public Serialisation::WorldSerialisationClient
{
public:
    explicit PlacementPartSaveClient(PlacementPartManager& owner) : m_owner(owner) {}
    void Save(Serialisation::Writer& writer) override;
    bool AcceptsOlderVersion(uint32_t savedVersion) override { return savedVersion > 4; }
    // The parts are read into detached data, which is dropped: the load makes them again from
    // the same bytes.
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Discard() override { m_staged = false; }

private:
    PlacementPartManager& m_owner;
    bool m_staged = false;
};

class PlacementPartManager final : public WorldService
{
public:
    static const uint32_t kServiceTypeId;
    static constexpr const char* kSaveClientName = "PlacementPartData";
    static constexpr uint32_t kSaveVersion = 10;

    PlacementPartManager();
    ~PlacementPartManager() override;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // Keeps the services and registers the save client (the serialisation may be null).
    void Init(PlacementEntityServices* entities, Serialisation::WorldSerialisation* serialisation,
              ModularSceneryWorld* sceneryWorld);

    PlacementPartRef GetPart(int32_t id) const;
    bool PlacementPartExists(int32_t id) const;
    // A part of kind 0 / 1 for the id, replacing any part of that id.
    PlacementPartRef CreateDataPart(int32_t id);
    PlacementPartRef CreateEntityPart(int32_t id);
    EntityID PlacementIDToEntityID(int32_t id) const;
    int32_t EntityIDToPlacementID(EntityID entity) const;
    void SetEntityForPlacementID(EntityID entity, int32_t id);
    // A new placement id from the atomic counter (the incremented value).
    int32_t TakePlacementID();

    // Called for a part that has neither committed nor current data.
    void ReleasePart(PlacementPart* part);
    bool HasPartsRequiringUpdate() const;
    // The update pass ("GameWorld::RunFrameTasks_PlacementPartManager").
    void ProcessPartsRequiringUpdate();

    // The data factories: scenery kinds for entity parts, kind 4 for data parts.
    PlacementPartDataRef CreatePartData(uint8_t kind, const fStringA& resourceName) const;
    PlacementPartDataRef CreateGroupData(uint8_t kind) const { return CreateGroupPartData(kind); }

    // The save client's two halves. LoadParts fails (parts read so far stay) on a part kind
    // other than 0 or 1, a count past the id range, or a reader that failed.
    // The current version, or an older layout (5 to 10) for tests and tools.
    void SaveParts(Serialisation::Writer& writer, uint32_t version = kSaveVersion) const;
    bool LoadParts(Serialisation::Reader& reader, uint32_t version);
    // Reads what LoadParts would, into data that belongs to no part: true when every part reads
    // whole. Changes nothing.
    bool CheckParts(Serialisation::Reader& reader, uint32_t version) const;

    // Introspection for the game's log and for tests.
    uint64_t PartCount() const;
    uint64_t EntityCount() const;
    uint32_t PendingUpdateCount() const;
    uint32_t PendingRemovalCount() const;
    int32_t NextPlacementID() const { return m_nextPlacementID.load(std::memory_order_relaxed); }
    // Visits the parts in id order, outside the manager's locks.
    void ForEachPart(void (*visit)(void* context, PlacementPart& part), void* context) const;

private:
    friend class PlacementPart;
    friend class EntityPlacementPart;
    void AddPartRequiringUpdateLocked(PlacementPart* part);
    // Erases the part (only itself, not a later part of its id) when it has no data left; the
    // caller holds listLock.
    void ErasePartLocked(PlacementPart* part);
    // Puts an erased part back under its id when the id is free (listLock and the part's lock held).
    void RestorePartLocked(PlacementPart* part);

    PlacementEntityServices* m_entities = nullptr;
    Serialisation::WorldSerialisation* m_serialisation = nullptr;
    ModularSceneryWorld* m_sceneryWorld = nullptr;
    PlacementPartSaveClient m_saveClient;
    std::atomic<int32_t> m_nextPlacementID{0};
    std::map<int32_t, PlacementPartRef> m_parts;
    fHashMap<EntityID, int32_t> m_entityToPlacementID;
    fHashMap<int32_t, EntityID> m_placementIDToEntity;
    fArray<PlacementPartRef> m_partsRequiringUpdate;
    fArray<PlacementPartRef> m_partsBeingRemoved;
    mutable fReadWriteLock m_listLock;
    mutable fReadWriteLock m_mapLock;
};
} // namespace Game::PlacementLib
