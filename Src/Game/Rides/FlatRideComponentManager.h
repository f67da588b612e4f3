// The "FlatRide" component: a ride built from one prefab, which is its own station and its own
// train. The manager keeps each ride's edit token, makes the ride, its support base and its gates
// under one request token, places and picks rides up (with their open-state reasons and gates)
// and reports the rides finished in a frame with one 'ride'. Pending work runs once per frame,
// last entry first; a removal picks the ride up in one frame and destroys it in the next.
#pragma once

#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Rides/RideWorldServices.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/strings/fStringW.h"
#include "undo/OperationComplete.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Game::Guests
{
class AttractionOpenStateComponentManager;
}

namespace Serialisation
{
class WorldSerialisation;
}

namespace Game::Rides
{
class FlatRideSaveClient;
class RideComponentManager;
class RideStationComponentManager;

// What a saved ride brings back beside its token.
struct FlatRideSavedState
{
    int32_t openState = 0;
    fStringW name;
};

class FlatRideComponentManager final : public ComponentManagerBase
{
public:
    FlatRideComponentManager();
    ~FlatRideComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Worlds without a component set, and tests.
    void SetServices(RideWorldServices* services) { m_services = services; }
    void SetLinks(Messaging::Manager* messaging, Game::Guests::AttractionOpenStateComponentManager* openStates,
                  RideStationComponentManager* stations, RideComponentManager* rides);
    // Registers the "FlatRide" save client with the world's serialisation (null: none).
    void AttachSerialisation(Serialisation::WorldSerialisation* serialisation);

    bool OnComponentAdded(EntityID ride);
    void PreviewAdd(FlatRideEditToken& token, Kestro::Undo::CompletionView done);
    void CancelPreviewAdd(FlatRideEditToken& token);
    void AddRide(FlatRideEditToken& token, const fTransformQ& transform, uint8_t noSupportBase,
                 Kestro::Undo::CompletionView done);
    void RemoveRide(FlatRideEditToken& token, Kestro::Undo::CompletionView done);
    void PreviewMove(FlatRideEditToken& token, Kestro::Undo::CompletionView done);
    void PickUpRide(FlatRideEditToken& token);
    void MoveRide(FlatRideEditToken& token, const fTransformQ& transform, uint8_t noSupportBase);
    void PlaceRide(FlatRideEditToken& token);
    void SetSupportBaseHidden(FlatRideEditToken& token, bool hidden);
    // False (the token's ids cleared) when the ride's prefab is missing.
    bool LoadRide(FlatRideEditToken& token, const FlatRideSavedState& saved);
    // Every token of the ride map, in ascending order of ride entity.
    void CollectRides(std::vector<FlatRideTokenRef>& out) const;
    // The token of the ride entity; null when the entity has none.
    FlatRideTokenRef GetFlatRideEditToken(EntityID ride) const;
    void Update();

    // The support base prefab of a ride key ("Rides" database); empty for none.
    fStringA GetDefaultSupportBase(const fStringA& rideKey);
    // The ride's display name (the saved name; empty for a new ride).
    fStringW DisplayName(EntityID ride) const;
    void SetDisplayName(EntityID ride, const fStringW& name);
    Game::Guests::AttractionOpenStateComponentManager* OpenStates() const { return m_openStates; }
    RideWorldServices* Services() const { return m_services; }
    uint64_t PendingCreationCount() const;
    uint64_t PendingRemovalCount() const;
    bool HasPreview() const;

private:
    struct PendingCreation
    {
        Kestro::Undo::CompletionView done;
        int64_t token = kNoRequest;
        FlatRideTokenRef ride;
        bool hasSaved = false;
        FlatRideSavedState saved;
    };
    struct PendingRemoval
    {
        Kestro::Undo::CompletionView done;
        FlatRideTokenRef ride;
        int32_t pickedUp = 0;
    };

    int64_t CreateRideEntity(FlatRideEditToken& token);
    bool CreateSupportBase(FlatRideEditToken& token, int64_t requestToken);
    void DestroyRideEntity(FlatRideEditToken& token);
    void ClearEntityIds(FlatRideEditToken& token);
    void QueueCreation(FlatRideEditToken& token, Kestro::Undo::CompletionView done, int64_t requestToken,
                       const FlatRideSavedState* saved);
    void ApplySavedState(EntityID ride, const FlatRideSavedState& saved);

    RideWorldServices* m_services = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    Game::Guests::AttractionOpenStateComponentManager* m_openStates = nullptr;
    RideStationComponentManager* m_stations = nullptr;
    RideComponentManager* m_rides = nullptr;
    std::unique_ptr<FlatRideSaveClient> m_saveClient;

    // The edit operations run on the script's thread and Update in a frame task.
    mutable std::recursive_mutex m_lock;
    // The rides and their names have a lock of their own, taken last and never held across a call
    // out: the entity manager removes components while it holds its lock, which the edit
    // operations take (creating and destroying entities) while they hold m_lock.
    mutable std::mutex m_mapLock;
    std::map<EntityID, FlatRideTokenRef> m_rideMap;
    std::map<EntityID, fStringW> m_names;
    std::vector<PendingCreation> m_creations;
    std::vector<PendingRemoval> m_removals;
    struct Preview
    {
        Kestro::Undo::CompletionView done;
        int64_t token = kNoRequest;
        uint8_t hide = 0;
        EntityID entity = kNoEntity;
    } m_preview;
};
} // namespace Game::Rides
