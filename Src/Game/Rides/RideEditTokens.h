// Edit tokens of rides: counted descriptions of a flat ride, a station's gates and one gate, kept
// apart from the entities that show them so that edits can be undone and rides saved. Invariant:
// after a gate is stored on a station token, the gate's owner is that token's station entity.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstdint>

namespace Serialisation
{
class Reader;
class Writer;
} // namespace Serialisation

namespace Game::Rides
{
enum : uint8_t
{
    kGateExit = 1,
    kGateEntrance = 2,
};

fTransformQ IdentityTransform();

class RideEntranceExitEditToken final : public fRefCounted
{
public:
    RideEntranceExitEditToken(const fStringA& prefab, const fTransformQ& transform, uint8_t accessType)
        : name(prefab), transform(transform), accessType(accessType)
    {
    }

    void Write(Serialisation::Writer& writer) const;
    // Null when the reader failed before the record ended.
    static fRefHandle<RideEntranceExitEditToken> Read(Serialisation::Reader& reader);

    EntityID gateEntity = kNoEntity;
    fStringA name;
    fTransformQ transform;
    uint8_t accessType;
    EntityID owner = kNoEntity;
    // Set by PlaceGate and cleared by PickUpGate, read with the station's booth under the
    // station lock: only a placed entrance with a booth counts as a connected entrance.
    uint8_t placed = 0;
};

using GateTokenRef = fRefHandle<RideEntranceExitEditToken>;

// The part every station token shares: its entity, its gates and its queue connection.
class RideStationEditToken : public fRefCounted
{
public:
    static uint32_t TypeNumber();

    virtual uint32_t TypeId() const { return TypeNumber(); }
    virtual bool IsValid() const { return true; }
    virtual int64_t Id() const { return -1; }
    // The join-part group id; tokens without one ignore it.
    virtual void SetId(int64_t) {}
    virtual EntityID RideEntity() const { return stationEntity; }

    // The station token's reference replaces the previous one; the gate's owner becomes this
    // token's station entity.
    void SetEntranceToken(RideEntranceExitEditToken* gate);
    void SetExitToken(RideEntranceExitEditToken* gate);
    void WriteAccessTokens(Serialisation::Writer& writer) const;
    // False when a present gate record did not read whole (then no gate is kept).
    bool ReadAccessTokens(Serialisation::Reader& reader);

    EntityID stationEntity = kNoEntity;
    GateTokenRef entrance;
    GateTokenRef exit;
    EntityID connectedBooth = kNoEntity;
    uint8_t hasConnectedQueue = 0;
};

using StationTokenRef = fRefHandle<RideStationEditToken>;

class FlatRideEditToken final : public RideStationEditToken
{
public:
    static constexpr uint32_t kSaveVersion = 5;

    FlatRideEditToken(const fStringA& name, const fTransformQ& transform);

    int64_t Id() const override { return id; }
    void SetId(int64_t value) override { id = value; }
    EntityID RideEntity() const override { return rideEntity; }

    void SetResourceName(const fStringA& key) { rideKey = key; }
    // Both the ride and station entity, and the owner of both gates.
    void SetRideEntity(EntityID entity);

    void Write(Serialisation::Writer& writer) const;
    // Null when the reader failed before the record ended.
    static fRefHandle<FlatRideEditToken> Read(Serialisation::Reader& reader, uint32_t version);

    EntityID rideEntity = kNoEntity;
    fStringA prefabName;
    fStringA rideKey;
    fTransformQ transform;
    int64_t id = -1;
    uint8_t noSupportBase = 0;
    EntityID supportBase = kNoEntity;
    // The request the ride's entities were last queued under (not saved; -1 for none).
    int64_t creationRequest = -1;
};

using FlatRideTokenRef = fRefHandle<FlatRideEditToken>;
} // namespace Game::Rides
