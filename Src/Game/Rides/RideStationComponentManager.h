// The "RideStation" component: one entry per station with its ride and edit token; the station's
// gates made, placed, picked up and removed through the prefab queue, 'eepp' posted for each pick
// up and placement, and the ride's open-state counters kept in step with placed gates and the
// queue booth the path system reports ('rqum'). Invariant: a connected entrance is counted once
// for each placed entrance gate whose station has a booth, decided under the station lock.
#pragma once

#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Rides/RideWorldServices.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/Message.h"
#include "undo/OperationComplete.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Game::Guests
{
class AttractionOpenStateComponentManager;
}

namespace Game::PathsLib
{
class PathJoinPartRegistry;
}

namespace Game::Rides
{
class RideComponentManager;

// The component's specification (16 bytes): the path from the station to its ride, a flag.
struct RideStationSpec
{
    const char* ridePath = nullptr;
    uint8_t flag = 0;
    uint8_t pad[7] = {};
};
static_assert(sizeof(RideStationSpec) == 16, "the RideStation specification is 16 bytes");

class RideStationComponentManager final : public ComponentManagerBase
{
public:
    RideStationComponentManager();
    ~RideStationComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(RideStationSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Worlds without a component set, and tests.
    void SetServices(RideWorldServices* services) { m_services = services; }
    RideWorldServices* Services() const { return m_services; }
    void SetLinks(Messaging::Manager* messaging, Game::Guests::AttractionOpenStateComponentManager* openStates,
                  RideComponentManager* rides);

    // The registry the stations' join parts are registered with (Init finds the world's).
    void SetJoinParts(Game::PathsLib::PathJoinPartRegistry* joins) { m_joins = joins; }

    bool InitStation(EntityID station, const RideStationSpec& spec);

    // Queries; a station without an entry (or without a token) answers as absent.
    bool HasEntranceGate(EntityID station) const;
    bool HasExitGate(EntityID station) const;
    bool HasConnectedEntranceBooth(EntityID station) const;
    bool HasConnectedQueue(EntityID station) const;
    EntityID GetEntranceGateEntity(EntityID station) const;
    EntityID GetExitGateEntity(EntityID station) const;
    fTransformQ GetGuestTeleportPointTransform(EntityID station) const;
    bool HasEntry(EntityID station) const;
    // The station's edit token; null for a station without an entry or a token.
    StationTokenRef GetRideStationEditToken(EntityID station) const;
    // The ride of the station's entry; 0 for a station without one.
    EntityID RideOfEntry(EntityID station) const;

    bool CreateGateEntity(RideEntranceExitEditToken& gate, EntityID parent, int64_t token);
    void PreviewAddGate(RideStationEditToken& station, RideEntranceExitEditToken& gate, Kestro::Undo::CompletionView done);
    void AddGate(RideStationEditToken& station, RideEntranceExitEditToken& gate, const fTransformQ& transform,
                 Kestro::Undo::CompletionView done);
    void RemoveGate(RideEntranceExitEditToken& gate, Kestro::Undo::CompletionView done);
    void DestroyGateEntity(RideEntranceExitEditToken& gate);
    void PlaceGate(RideEntranceExitEditToken& gate);
    void PickUpGate(RideEntranceExitEditToken& gate);
    void MoveGate(RideEntranceExitEditToken& gate, const fTransformQ& transform);
    void CreateStationGates(RideStationEditToken& station, int64_t token);
    void QueueStationGatePlacements(RideStationEditToken& station, Kestro::Undo::CompletionView done, int64_t token);
    void PlaceStationGates(RideStationEditToken& station);
    // Drops the station's booth and queue under the station lock (a ride's entity going).
    void ClearConnection(RideStationEditToken& station);

    void Update();
    // Any thread.
    void OnRideQueueUpdated(const Messaging::MessageBatch& batch);

    uint64_t PendingCreationCount() const;
    uint64_t PendingRemovalCount() const;

private:
    struct Entry
    {
        EntityID ride = kNoEntity;
        uint8_t flag = 0;
        StationTokenRef token;
    };
    struct PendingCreation
    {
        Kestro::Undo::CompletionView done;
        int64_t token = kNoRequest;
        GateTokenRef gate;
    };
    struct PendingRemoval
    {
        Kestro::Undo::CompletionView done;
        GateTokenRef gate;
        int32_t pickedUp = 0;
    };

    void ConnectHandlers();
    // Posts the gate's 'eepp' and moves the counters when its placed byte changes.
    void SetGatePlaced(RideEntranceExitEditToken& gate, bool placed);
    EntityID RideOf(EntityID station) const;

    RideWorldServices* m_services = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    Game::Guests::AttractionOpenStateComponentManager* m_openStates = nullptr;
    RideComponentManager* m_rides = nullptr;
    Game::PathsLib::PathJoinPartRegistry* m_joins = nullptr;

    // Guards the entries, the pending lists and the booth, queue and placed members of the
    // tokens the entries hold: the 'rqum' handler runs on any thread.
    mutable std::recursive_mutex m_lock;
    std::unordered_map<EntityID, Entry> m_entries;
    std::vector<PendingCreation> m_creations;
    std::vector<PendingRemoval> m_removals;
    Kestro::Undo::CompletionView m_previewDone;
    int64_t m_previewToken = kNoRequest;
};
} // namespace Game::Rides
