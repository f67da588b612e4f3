// Train save records and their stream.
#include "Src/Game/Trains/TrainSaveRecord.h"

#include "Src/Game/Trains/TrackedRideTrain.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <cmath>
#include <memory>
#include <vector>

namespace TrackedRides
{
namespace
{
// Index 0 stands for no entity, and it is also written when the writer has no entity table. The 32
// bits are written in every case, so the fields after it keep their place.
void WriteTrainEntity(Serialisation::Writer& writer, EntityID entity)
{
    Serialisation::EntityIDTable* ids = writer.GetEntityIDTable();
    writer.WriteUInt(ids && entity != kNoEntity ? ids->SaveEntityID(entity) : 0u, 32);
}

EntityID ReadTrainEntity(Serialisation::Reader& reader)
{
    // The index is read before the table is looked up, so the stream moves on by 32 bits even when
    // no entity can be resolved.
    const uint32_t index = reader.ReadUInt(32);
    const Serialisation::LoadedEntityIDs* ids = reader.GetEntityIDs();
    return ids && index != 0 ? ids->LoadEntityID(index) : kNoEntity;
}

// High half first: 0x100000002 is written as 1, then 2.
void WriteCarIndex(Serialisation::Writer& writer, uint64_t index)
{
    writer.WriteUInt(uint32_t(index >> 32), 32);
    writer.WriteUInt(uint32_t(index), 32);
}

uint64_t ReadCarIndex(Serialisation::Reader& reader)
{
    // The high half is read in its own statement because C++ does not fix the order in which the
    // operands of | are evaluated; two reads in one expression could swap the halves.
    const uint64_t high = reader.ReadUInt(32);
    return (high << 32) | reader.ReadUInt(32);
}
} // namespace

// The order and bit widths here are the save format, and Read must mirror them step by step. A new
// field needs a higher version and the same version test on both sides.
void TrainSaveRecord::Write(Serialisation::Writer& writer, uint32_t version) const
{
    writer.WriteStringRef(trainPrefabName);
    writer.WriteStringRef(trainType);
    WriteTrainEntity(writer, trackEntity);
    if (version >= 6)
        WriteTrainEntity(writer, trackedRideEntity);
    // The count goes ahead of its entries because Read learns from it alone how many cars follow.
    writer.WriteUInt(uint32_t(cars.size()), 32);
    for (const SavedTrainCar& car : cars)
    {
        car.front.Write(writer);
        car.rear.Write(writer);
        writer.WriteFloat(car.measuredGap);
    }
    writer.WriteUInt(uint32_t(subTrains.size()), 32);
    for (const SavedSubTrain& s : subTrains)
    {
        WriteCarIndex(writer, s.firstCar);
        WriteCarIndex(writer, s.lastCar);
        writer.WriteFloat(s.speed);
        writer.WriteUInt(s.state, 8);
        writer.WriteInt(s.stationCounter);
        writer.WriteUInt(s.trackFlags, 32);
        s.stop.Write(writer);
        writer.WriteFloat(s.halfStationLength);
        writer.WriteFloat(s.finalBrakingDistance);
        writer.WriteUInt(s.approachForwards ? 1u : 0u, 1);
        // The opening timer sits between the direction bit and the wait timer, so leaving it out
        // for version 4 moves the two later timers forward.
        if (version >= 5)
            writer.WriteFloat(s.openingTimer);
        writer.WriteFloat(s.waitTimer);
        writer.WriteFloat(s.closingTimer);
    }
}

// On false the record keeps whatever was read up to then, so a caller must drop it. The values are
// taken as they stand; the state's range and the car indices are checked only when the record is
// applied to a train.
bool TrainSaveRecord::Read(Serialisation::Reader& reader, uint32_t version)
{
    *this = TrainSaveRecord();
    reader.ReadStringRef(trainPrefabName);
    reader.ReadStringRef(trainType);
    trackEntity = ReadTrainEntity(reader);
    if (version >= 6)
        trackedRideEntity = ReadTrainEntity(reader);
    const uint32_t carCount = reader.ReadUInt(32);
    // Tested before the loop, so a count from a failed read never drives it.
    if (reader.HasFailed())
        return false;
    for (uint32_t i = 0; i < carCount; ++i)
    {
        SavedTrainCar car;
        if (!car.front.Read(reader) || !car.rear.Read(reader))
            return false;
        car.measuredGap = reader.ReadFloat();
        if (reader.HasFailed())
            return false;
        // The list grows by one fully read car at a time and no space is reserved from the count,
        // so a huge damaged count can't cause a huge allocation.
        cars.push_back(std::move(car));
    }
    const uint32_t subTrainCount = reader.ReadUInt(32);
    if (reader.HasFailed())
        return false;
    for (uint32_t i = 0; i < subTrainCount; ++i)
    {
        SavedSubTrain s;
        s.firstCar = ReadCarIndex(reader);
        s.lastCar = ReadCarIndex(reader);
        s.speed = reader.ReadFloat();
        s.state = uint8_t(reader.ReadUInt(8));
        s.stationCounter = reader.ReadInt();
        s.trackFlags = reader.ReadUInt(32);
        if (reader.HasFailed() || !s.stop.Read(reader))
            return false;
        s.halfStationLength = reader.ReadFloat();
        s.finalBrakingDistance = reader.ReadFloat();
        s.approachForwards = reader.ReadUInt(1) != 0;
        // For version 4 nothing is consumed here and the timer starts at 0; reading it anyway
        // would take the wait timer's bits.
        s.openingTimer = version >= 5 ? reader.ReadFloat() : 0.0f;
        s.waitTimer = reader.ReadFloat();
        s.closingTimer = reader.ReadFloat();
        if (reader.HasFailed())
            return false;
        subTrains.push_back(std::move(s));
    }
    return true;
}

// Without a resolver the stop location stays at its default, while every other value is still
// copied.
void SubTrain::CopyPersistent(SavedSubTrain& out, const Game::TrackLib::TrackLocationResolver* resolver) const
{
    out.firstCar = m_first;
    out.lastCar = m_last;
    out.speed = m_speed;
    out.state = uint8_t(m_state);
    out.stationCounter = m_stationCounter;
    out.trackFlags = m_trackFlags;
    if (resolver)
        out.stop = SavedTrackLocation::FromLocation(m_stop.Location(), *resolver);
    out.halfStationLength = m_halfStationLength;
    out.finalBrakingDistance = m_finalBrakingDistance;
    out.approachForwards = m_approachForwards != 0;
    out.openingTimer = m_openingTimer;
    out.waitTimer = m_waitTimer;
    out.closingTimer = m_closingTimer;
}

// Runs as the last step of RestoreFromSave, which has already matched the saved car range with the
// train's, so first and last car are not set here.
void SubTrain::RestorePersistent(const SavedSubTrain& saved, const Game::TrackLib::TrackLocationResolver& resolver)
{
    // A speed that is not finite would spread into every position computed from it, so it becomes
    // 0.
    m_speed = std::isfinite(saved.speed) ? saved.speed : 0.0f;
    // The saved byte may hold any value up to 255; one beyond OffTrack, which has no enumerator
    // here, falls back to TravellingOnTrack.
    const TrainState state = saved.state <= uint8_t(TrainState::OffTrack) ? TrainState(saved.state) : TrainState::TravellingOnTrack;
    // This range test relies on the stopped states lying side by side in the enum, from Initial to
    // Final. A state inserted between them counts as stopped too.
    const bool stopped = state >= TrainState::StoppedAtStation_Initial && state <= TrainState::StoppedAtStation_Final;
    // Stopped at its station, the train starts its station sequence again, which opens the
    // station; the phase it was in then goes on.
    m_state = stopped ? TrainState::StoppedAtStation_Initial : state;
    // The saved phase is kept here because m_state has just been set back to Initial; a train that
    // was not stopped gets Initial as its neutral value.
    m_resumeState = stopped ? state : TrainState::StoppedAtStation_Initial;
    if (stopped)
        m_speed = 0.0f;
    m_stationCounter = saved.stationCounter;
    m_trackFlags = saved.trackFlags;
    SavedTrackLocation::Resolve(saved.stop, m_stop.Location(), resolver);
    m_halfStationLength = saved.halfStationLength;
    m_finalBrakingDistance = saved.finalBrakingDistance;
    m_approachForwards = saved.approachForwards ? 1 : 0;
    m_openingTimer = std::isfinite(saved.openingTimer) ? saved.openingTimer : 0.0f;
    m_waitTimer = std::isfinite(saved.waitTimer) ? saved.waitTimer : 0.0f;
    m_closingTimer = std::isfinite(saved.closingTimer) ? saved.closingTimer : 0.0f;
}

// Accepts only a record with the same car count and one subtrain covering the whole train: for 4
// cars, firstCar 0 and lastCar 3. It works in two passes, first resolving every point and then
// moving the cars, so each false return comes before the first change to the train.
bool TrackedRideTrain::RestoreFromSave(const TrainSaveRecord& record, const Game::TrackLib::TrackLocationResolver& resolver)
{
    if (record.cars.size() != m_carCount || record.subTrains.size() != 1 || m_subTrains.size() != 1 ||
        record.subTrains[0].firstCar != 0 || record.subTrains[0].lastCar + 1 != m_carCount)
        return false;
    // Every point first, so a record that does not fit the track leaves the train untouched.
    std::vector<std::unique_ptr<TrackLocationObject>> points;
    // Points are stored as front, rear for each car in turn, so car i has its front at 2 * i and
    // its rear at 2 * i + 1; car 3 uses 6 and 7.
    for (uint32_t i = 0; i < m_carCount; ++i)
        for (const SavedTrackLocation* saved : {&record.cars[i].front, &record.cars[i].rear})
        {
            auto& at = points.emplace_back(std::make_unique<TrackLocationObject>());
            SavedTrackLocation::Resolve(*saved, at->Location(), resolver);
            // A front point must be on the track for every car, a rear point only for a car that
            // has one.
            if (!at->Location().OnTrack() && (saved == &record.cars[i].front || m_cars[i].hasRear))
                return false;
        }
    for (uint32_t i = 0; i < m_carCount; ++i)
    {
        TrainCar& car = m_cars[i];
        car.front.PlaceAt(points[2 * i]->Location());
        const TrackLocation& rear = points[2 * i + 1]->Location();
        // Only a car without a rear point can get here with its rear off the track; its rear is
        // then put at the front location.
        car.rear.PlaceAt(rear.OnTrack() ? rear : points[2 * i]->Location());
        car.measuredGap = std::isfinite(record.cars[i].measuredGap) ? record.cars[i].measuredGap : car.restGap;
        // Set after both points are placed, so that the physics pose does not stay at the station
        // the train was built at.
        car.SetPhysicsPose(car.ComputePose(false));
    }
    m_subTrains[0]->RestorePersistent(record.subTrains[0], resolver);
    return true;
}

// Replaces all of out. Without a resolver the car locations stay at their defaults, but each car
// still gets an entry, so the saved car count stays right for building the train again.
void TrackedRideTrain::MakeSaveRecord(TrainSaveRecord& out, const Game::TrackLib::TrackLocationResolver* resolver) const
{
    out = TrainSaveRecord();
    out.trainPrefabName = m_prefabName;
    out.trainType = m_trainType;
    out.trackEntity = m_track;
    out.trackedRideEntity = m_ride;
    for (uint32_t i = 0; i < m_carCount; ++i)
    {
        const TrainCar& c = m_cars[i];
        SavedTrainCar car;
        if (resolver)
        {
            // The current locations are saved, not the previous or display ones, and
            // RestoreFromSave places the cars from them.
            car.front = SavedTrackLocation::FromLocation(c.front.current.Location(), *resolver);
            car.rear = SavedTrackLocation::FromLocation(c.rear.current.Location(), *resolver);
        }
        car.measuredGap = c.measuredGap;
        out.cars.push_back(std::move(car));
    }
    for (const auto& sub : m_subTrains)
    {
        SavedSubTrain s;
        sub->CopyPersistent(s, resolver);
        out.subTrains.push_back(std::move(s));
    }
}
} // namespace TrackedRides
