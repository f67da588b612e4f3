// Tracked-ride records and their save block.
#include "Src/Game/Trains/TrackedRideRecords.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <algorithm>

namespace TrackedRides
{
void TrackedRideRecord::AddTrain(EntityID train)
{
    // The search keeps the order of first adding, which is also the order WriteEntityRefArray
    // saves.
    if (std::find(trains.begin(), trains.end(), train) == trains.end())
        trains.push_back(train);
}

namespace TrackedRideSave
{
namespace
{
uint32_t SaveIndexOf(Serialisation::Writer& writer, EntityID id)
{
    Serialisation::EntityIDTable* table = writer.GetEntityIDTable();
    // An entry without an index still writes 0, so the number of entries written matches the count
    // in front of them.
    return table && id != kNoEntity ? table->SaveEntityID(id) : 0u;
}

EntityID LoadedEntityOf(Serialisation::Reader& reader, uint32_t index)
{
    const Serialisation::LoadedEntityIDs* ids = reader.GetEntityIDs();
    return ids ? ids->LoadEntityID(index) : kNoEntity;
}
} // namespace

void WriteEntityRefArray(Serialisation::Writer& writer, const std::vector<EntityID>& ids)
{
    // ReadEntityRefArray loops by this count, so one entry must follow for each id, including the
    // ones that have no index.
    writer.WriteUInt(uint32_t(ids.size()), 32);
    for (EntityID id : ids)
        writer.WriteUInt(SaveIndexOf(writer, id), 32);
}

bool ReadEntityRefArray(Serialisation::Reader& reader, std::vector<EntityID>& out)
{
    const uint32_t count = reader.ReadUInt(32);
    for (uint32_t i = 0; i < count && !reader.HasFailed(); ++i)
    {
        const uint32_t index = reader.ReadUInt(32);
        // Checked again after the read, so that an index from a failed read is not mapped and
        // appended.
        if (reader.HasFailed())
            break;
        out.push_back(LoadedEntityOf(reader, index));
    }
    return !reader.HasFailed();
}

void Write(Serialisation::Writer& writer, const std::vector<const TrackedRideRecord*>& records)
{
    // Read takes a block with nothing in it as no rides, so no zero count is written.
    if (records.empty())
        return;
    writer.WriteUInt(uint32_t(records.size()), 32);
    for (const TrackedRideRecord* r : records)
    {
        // Read takes the fields in this same order: ride, trains, train type, cars per train. A
        // change here needs the same change there and a new version.
        writer.WriteUInt(SaveIndexOf(writer, r->ride), 32);
        WriteEntityRefArray(writer, r->trains);
        writer.WriteStringRef(r->trainType);
        writer.WriteUInt(r->carsPerTrain, 32);
    }
}

bool Read(Serialisation::Reader& reader, uint32_t savedVersion, std::map<EntityID, LoadedTrackedRide>& out)
{
    // A block that holds no ride is empty: there is no count to read.
    if (!reader.HasMore())
        return !reader.HasFailed();
    const uint32_t count = reader.ReadUInt(32);
    for (uint32_t i = 0; i < count && !reader.HasFailed(); ++i)
    {
        const EntityID ride = LoadedEntityOf(reader, reader.ReadUInt(32));
        LoadedTrackedRide loaded;
        if (!ReadEntityRefArray(reader, loaded.trains))
            break;
        // An older record ends after its trains; reading on would take the next ride's index as
        // this ride's train type.
        if (savedVersion >= 2)
        {
            reader.ReadStringRef(loaded.trainType);
            loaded.carsPerTrain = reader.ReadUInt(32);
        }
        if (reader.HasFailed())
            break;
        // Stored only once the whole record has been read, so a ride cut short leaves no
        // half-filled entry.
        out[ride] = std::move(loaded);
    }
    return !reader.HasFailed();
}
} // namespace TrackedRideSave
} // namespace TrackedRides
