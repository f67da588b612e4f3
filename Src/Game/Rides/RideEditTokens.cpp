// Ride edit tokens and their save records.
#include "Src/Game/Rides/RideEditTokens.h"

#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

namespace Game::Rides
{
namespace
{
// Zero stands for both "no entity" and "the writer has no entity table", so a record can be
// written without a table.
uint32_t SaveIndexOf(Serialisation::Writer& writer, EntityID entity)
{
    Serialisation::EntityIDTable* ids = writer.GetEntityIDTable();
    return ids && entity != kNoEntity ? ids->SaveEntityID(entity) : 0u;
}

EntityID EntityOfSaveIndex(Serialisation::Reader& reader, uint32_t index)
{
    Serialisation::LoadedEntityIDs* ids = reader.GetEntityIDs();
    return ids ? ids->LoadEntityID(index) : kNoEntity;
}

// Atomic, so concurrent draws get different numbers. fetch_add returns the old value, hence the +
// 1 at the draw: the first number is 0x52440001.
std::atomic<uint32_t> g_rideTokenTypeCounter{0x52440000u};
} // namespace

// Readers start from this value, so the transform handed to ReadTransformQ is initialised before
// the read.
fTransformQ IdentityTransform()
{
    fTransformQ t;
    t.orientation = fQuaternion::Identity();
    t.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    return t;
}

// Derived tokens that don't override TypeId, such as FlatRideEditToken, report this same number.
uint32_t RideStationEditToken::TypeNumber()
{
    // Drawn once, on first use, like every class type number of the rides.
    static const uint32_t number = g_rideTokenTypeCounter.fetch_add(1) + 1;
    return number;
}

// Field order and bit widths must match Read exactly, as the stream carries no field tags. The
// owner and the placed flag are not written: the station token sets the owner again when it stores
// the gate, and placed starts at 0 after a load.
void RideEntranceExitEditToken::Write(Serialisation::Writer& writer) const
{
    writer.WriteUInt(SaveIndexOf(writer, gateEntity), 32);
    writer.WriteStringRef(name);
    writer.WriteTransformQ(transform);
    writer.WriteUInt(accessType, 8);
}

GateTokenRef RideEntranceExitEditToken::Read(Serialisation::Reader& reader)
{
    const uint32_t entityIndex = reader.ReadUInt(32);
    fStringA name;
    reader.ReadStringRef(name);
    fTransformQ transform = IdentityTransform();
    reader.ReadTransformQ(transform);
    const uint8_t access = uint8_t(reader.ReadUInt(8));
    // Tested once after all fields, before anything is allocated, so a record that was cut short
    // never becomes a token.
    if (reader.HasFailed())
        return GateTokenRef();
    GateTokenRef gate(new RideEntranceExitEditToken(name, transform, access));
    gate->gateEntity = EntityOfSaveIndex(reader, entityIndex);
    return gate;
}

// Null clears the gate. The owner is a copy of the station entity at this moment, not a link to
// it, so a later entity change has to be pushed to the gates, as SetRideEntity does.
void RideStationEditToken::SetEntranceToken(RideEntranceExitEditToken* gate)
{
    entrance.Reset(gate);
    if (gate)
        gate->owner = stationEntity;
}

void RideStationEditToken::SetExitToken(RideEntranceExitEditToken* gate)
{
    exit.Reset(gate);
    if (gate)
        gate->owner = stationEntity;
}

// Both presence bits come before either gate record; ReadAccessTokens relies on this layout. A
// station with just an exit writes 0, 1, then the exit's record.
void RideStationEditToken::WriteAccessTokens(Serialisation::Writer& writer) const
{
    writer.WriteUInt(entrance ? 1u : 0u, 1);
    writer.WriteUInt(exit ? 1u : 0u, 1);
    if (entrance)
        entrance->Write(writer);
    if (exit)
        exit->Write(writer);
}

bool RideStationEditToken::ReadAccessTokens(Serialisation::Reader& reader)
{
    const bool hasEntrance = reader.ReadUInt(1) != 0;
    const bool hasExit = reader.ReadUInt(1) != 0;
    // Gates are read into local handles and stored after everything succeeded, so a failure leaves
    // the token's current gates untouched and the handles release whatever was read.
    GateTokenRef in, out;
    if (hasEntrance && !(in = RideEntranceExitEditToken::Read(reader)))
        return false;
    if (hasExit && !(out = RideEntranceExitEditToken::Read(reader)))
        return false;
    // Catches a failure in the presence bits themselves: when both come back 0, no gate read runs
    // that would report it.
    if (reader.HasFailed())
        return false;
    SetEntranceToken(in.Get());
    SetExitToken(out.Get());
    return true;
}

// The ride key starts as the prefab name. Saves older than version 5 carry no key and keep this
// default.
FlatRideEditToken::FlatRideEditToken(const fStringA& name, const fTransformQ& transform)
    : prefabName(name), rideKey(name), transform(transform)
{
}

// Gates already stored hold a copy of the old station entity, so their owner is rewritten here to
// keep it equal to stationEntity.
void FlatRideEditToken::SetRideEntity(EntityID entity)
{
    rideEntity = entity;
    stationEntity = entity;
    if (entrance)
        entrance->owner = entity;
    if (exit)
        exit->owner = entity;
}

void FlatRideEditToken::Write(Serialisation::Writer& writer) const
{
    writer.WriteUInt(SaveIndexOf(writer, rideEntity), 32);
    writer.WriteStringRef(prefabName);
    writer.WriteTransformQ(transform);
    writer.WriteStringRef(rideKey);
    WriteAccessTokens(writer);
    // The 64-bit id goes out as two 32-bit halves, high half first. An id of -1 becomes 0xFFFFFFFF
    // twice, and Read joins the halves back into -1.
    writer.WriteUInt(uint32_t(uint64_t(id) >> 32), 32);
    writer.WriteUInt(uint32_t(uint64_t(id)), 32);
    writer.WriteUInt(noSupportBase ? 1u : 0u, 1);
}

// The version gates two fields: the ride key from 5 on and the support base bit from 4 on. A
// version 4 record thus has the bit but no key, and a version 3 record ends after the id. Write
// emits both fields, so its output must be read with version 5.
FlatRideTokenRef FlatRideEditToken::Read(Serialisation::Reader& reader, uint32_t version)
{
    const uint32_t entityIndex = reader.ReadUInt(32);
    fStringA prefab;
    reader.ReadStringRef(prefab);
    fTransformQ transform = IdentityTransform();
    reader.ReadTransformQ(transform);
    FlatRideTokenRef token(new FlatRideEditToken(prefab, transform));
    if (version >= 5)
        reader.ReadStringRef(token->rideKey);
    if (!token->ReadAccessTokens(reader))
        return FlatRideTokenRef();
    const uint64_t high = reader.ReadUInt(32);
    const uint64_t low = reader.ReadUInt(32);
    token->id = int64_t((high << 32) | low);
    token->noSupportBase = version >= 4 ? uint8_t(reader.ReadUInt(1) != 0) : 0;
    if (reader.HasFailed())
        return FlatRideTokenRef();
    // Comes after ReadAccessTokens on purpose: the gates were stored while the station entity was
    // still kNoEntity, and this call gives them their real owner.
    token->SetRideEntity(EntityOfSaveIndex(reader, entityIndex));
    return token;
}
} // namespace Game::Rides
