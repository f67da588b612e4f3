// The flat rides' save client.
#include "Src/Game/Rides/FlatRideSaveClient.h"

#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <vector>

namespace Game::Rides
{
// Saves the flat rides as one block and makes them again from it: a 32-bit count, then for each
// ride its token, an 8-bit open state and its name. Stage reads the block to its end without
// making a ride and remembers the outcome in m_staged. Load goes on to LoadRides after a good
// Stage, or after running the same check itself. SaveRides, ReadsWhole and LoadRides walk the same
// field order, so a change to the record has to be made in each of them.
FlatRideSaveClient::FlatRideSaveClient(Serialisation::WorldSerialisation& serialisation, FlatRideComponentManager& rides)
    : m_serialisation(serialisation), m_rides(rides)
{
    m_serialisation.RegisterClient(kName, kVersion, this);
}

FlatRideSaveClient::~FlatRideSaveClient() { m_serialisation.UnregisterClient(kName); }

void FlatRideSaveClient::Save(Serialisation::Writer& writer) { SaveRides(writer, m_rides); }

// The reads here only move the reader on; their values are dropped. The HasMore test stops a count
// larger than the block, and the final AtEnd test refuses a count smaller than it.
bool FlatRideSaveClient::ReadsWhole(Serialisation::Reader& reader, uint32_t savedVersion)
{
    const uint32_t count = reader.ReadUInt(32);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (reader.HasFailed() || !reader.HasMore() || !FlatRideEditToken::Read(reader, savedVersion))
            return false;
        reader.ReadUInt(8);
        fStringW name;
        // Records from version 2 carry no name, so reading one there would eat into the next
        // record.
        if (savedVersion >= 3)
            reader.ReadWStringRef(name);
    }
    return !reader.HasFailed() && reader.AtEnd();
}

bool FlatRideSaveClient::Stage(Serialisation::Reader& reader, uint32_t savedVersion)
{
    m_staged = ReadsWhole(reader, savedVersion);
    return m_staged;
}

void FlatRideSaveClient::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    if (!m_staged)
    {
        auto* bytes = dynamic_cast<Serialisation::BinaryReader*>(&reader);
        if (!bytes)
            return;
        // The check runs on a copy, which leaves the original reader at the first record for
        // LoadRides. A reader of another type can't be copied this way and loads nothing unless it
        // was staged.
        Serialisation::BinaryReader copy = *bytes;
        if (!ReadsWhole(copy, savedVersion))
            return;
    }
    // One successful Stage covers one Load; the next Load checks its block again.
    m_staged = false;
    LoadRides(reader, savedVersion, m_rides);
}

void FlatRideSaveClient::SaveRides(Serialisation::Writer& writer, FlatRideComponentManager& rides)
{
    std::vector<FlatRideTokenRef> tokens;
    rides.CollectRides(tokens);
    writer.WriteUInt(uint32_t(tokens.size()), 32);
    for (const FlatRideTokenRef& token : tokens)
    {
        token->Write(writer);
        const Game::Guests::AttractionOpenStateComponentManager* states = rides.OpenStates();
        writer.WriteUInt(states ? uint32_t(states->GetPlayerRequestedOpenState(token->rideEntity)) : 0u, 8);
        writer.WriteWStringRef(rides.DisplayName(token->rideEntity));
    }
}

uint32_t FlatRideSaveClient::LoadRides(Serialisation::Reader& reader, uint32_t savedVersion,
                                       FlatRideComponentManager& rides)
{
    const uint32_t count = reader.ReadUInt(32);
    uint32_t loaded = 0;
    // A damaged count must not run on past the block: every record is read whole before its ride
    // is made, and the first one that is not ends the load.
    for (uint32_t i = 0; i < count && !reader.HasFailed() && reader.HasMore(); ++i)
    {
        FlatRideTokenRef token = FlatRideEditToken::Read(reader, savedVersion);
        if (!token)
            break;
        FlatRideSavedState saved;
        saved.openState = int32_t(reader.ReadUInt(8));
        if (savedVersion >= 3)
            reader.ReadWStringRef(saved.name);
        if (reader.HasFailed())
            break;
        // The record is already fully read here, so skipping a ride without a mapped key leaves
        // the reader at the next one.
        if (savedVersion < 5 && !MapPreV5Key(*token, rides))
            continue;
        if (rides.LoadRide(*token, saved))
            ++loaded;
    }
    return loaded;
}

bool FlatRideSaveClient::MapPreV5Key(FlatRideEditToken& token, FlatRideComponentManager& rides)
{
    fStringA key;
    RideWorldServices* services = rides.Services();
    const bool row = services && services->QueryRides("GetKeyForPreV5Saves", token.rideKey, key);
    // Without a matching row the token's resource name is emptied and the caller skips the ride.
    token.SetResourceName(row ? key : fStringA());
    return row;
}
} // namespace Game::Rides
