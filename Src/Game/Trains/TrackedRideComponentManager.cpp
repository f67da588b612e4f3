// Tracked rides and their train requests.
#include "Src/Game/Trains/TrackedRideComponentManager.h"

#include "data/serialisation/SerialisationReader.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <algorithm>

namespace TrackedRides
{
namespace
{
// A station job with its bound arguments, as a task record runs it.
struct BoundStationCall
{
    using Job = void (TrackedRideComponentManager::*)(EntityID, EntityID, bool, EntityID);
    TrackedRideComponentManager* manager;
    Job job;
    EntityID ride;
    EntityID train;
    bool testTrain;
    EntityID station;

    // Has the plain function signature a task record needs; data must point to a BoundStationCall
    // that is still alive when the task runs.
    static void Invoke(void* data)
    {
        auto* c = static_cast<BoundStationCall*>(data);
        (c->manager->*c->job)(c->ride, c->train, c->testTrain, c->station);
    }
};

// Returns only after the job has run, on either path. Callers rely on this, because the call they
// pass lives on their own stack.
void RunStationCallOnMainThread(BoundStationCall& call, const char* name)
{
    // Off the task system's fibers (tools, a world stepped by hand) there is no main thread to
    // hand the job to, and no fiber to park.
    if (TaskScheduler::IsAffinityThread(kTaskAffinityMain) || !TaskScheduler::CurrentTaskFiber())
    {
        BoundStationCall::Invoke(&call);
        return;
    }
    TaskRecord record;
    record.function = &BoundStationCall::Invoke;
    record.userData = &call;
    record.name = name;
    record.flags = kTaskAffinityMain;
    TaskCounter done;
    TaskScheduler::Schedule(&record, &done);
    // The record, the counter and the call are all locals that the task uses, so this frame must
    // not end before the counter is done.
    TaskScheduler::WaitForCounter(&done);
}
} // namespace

TrackedRideComponentManager::TrackedRideComponentManager() : ComponentManagerBase(fStringA("TrackedRide")) {}

TrackedRideComponentManager::~TrackedRideComponentManager()
{
    // Runs again harmlessly after an explicit Shutdown, which leaves no save client and no rows
    // behind.
    Shutdown();
}

// The world may be replaced by a later Bind, but the save client is registered once: after the
// first non-null saves, others are ignored until Shutdown clears the pointer.
void TrackedRideComponentManager::Bind(TrackedRideWorld* world, Serialisation::WorldSerialisation* saves)
{
    m_world = world;
    if (saves && !m_saves)
    {
        m_saves = saves;
        saves->RegisterClient(TrackedRideSave::kName, TrackedRideSave::kVersion, this);
    }
}

void TrackedRideComponentManager::Shutdown()
{
    if (m_saves)
        m_saves->UnregisterClient(TrackedRideSave::kName);
    m_saves = nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    m_rows.clear();
    m_loaded.clear();
}

// The caller must hold m_lock. The pointer stays good while rows are added, since each record is
// its own allocation, but not past the removal of its row or the release of the lock.
TrackedRideRecord* TrackedRideComponentManager::Find(EntityID ride)
{
    for (auto& r : m_rows)
        if (r->ride == ride)
            return r.get();
    return nullptr;
}

// The noTrain flag makes this count once: however often it is called, the world's reasons are
// added a single time until OnTrainPlaced takes them away. Called with m_lock held.
void TrackedRideComponentManager::HoldShut(TrackedRideRecord& record)
{
    if (record.noTrain)
        return;
    if (m_world)
        m_world->AddNoTrainReasons(record.ride);
    record.noTrain = true;
}

bool TrackedRideComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& item : batch)
        if (!AddTrackedRide(item.entity))
            return false;
    return true;
}

bool TrackedRideComponentManager::AddTrackedRide(EntityID ride)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A ride added again keeps its one record (and its reasons held once).
    TrackedRideRecord* record = Find(ride);
    if (!record)
    {
        m_rows.push_back(std::make_unique<TrackedRideRecord>());
        record = m_rows.back().get();
        record->ride = ride;
        // Saved state read by Load waits in m_loaded until its ride is added. It is moved out and
        // erased here, so a ride removed and added again later does not get its old trains back.
        if (auto loaded = m_loaded.find(ride); loaded != m_loaded.end())
        {
            record->trains = std::move(loaded->second.trains);
            record->trainType = loaded->second.trainType;
            record->carsPerTrain = loaded->second.carsPerTrain;
            m_loaded.erase(loaded);
        }
    }
    // Done even for a ride that has just received its saved trains: it stays shut until
    // OnTrainPlaced reports one of them on the track.
    HoldShut(*record);
    return true;
}

void TrackedRideComponentManager::RemoveTrackedRides(const fLiteArray<EntityID>& rides)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID ride : rides)
    {
        auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& r) { return r->ride == ride; });
        if (it == m_rows.end())
            continue;
        // The reasons this ride held go with it, so its open state balances.
        if ((*it)->noTrain && m_world)
            m_world->RemoveNoTrainReasons(ride);
        // Rows stay dense: the last row takes the hole.
        std::swap(*it, m_rows.back());
        // With rows A, B, C and A going, the swap leaves C, B, A and this destroys A. Row order is
        // therefore not kept.
        m_rows.pop_back();
    }
}

bool TrackedRideComponentManager::IsTrackedRide(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The cast is needed only because Find is not const; nothing is changed through it.
    return const_cast<TrackedRideComponentManager*>(this)->Find(ride) != nullptr;
}

// Works in three steps: copy the ride's settings into a request under the lock, queue the train
// without it, then lock again and note the train on the ride. The result is kNoEntity when the
// ride is unknown, there is no world, the queue refuses, or the ride vanished in between.
EntityID TrackedRideComponentManager::CreateTrain(EntityID ride, int64_t parent, float startDistance, bool testTrain)
{
    // The entity queue takes the entity manager's lock, under which components are added and so
    // this manager's lock is taken: queue with this lock released.
    TrainRequest request;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const TrackedRideRecord* record = Find(ride);
        if (!record || !m_world)
            return kNoEntity;
        // For a tracked ride the track and the ride are the same entity.
        request.trackEntity = ride;
        request.rideEntity = ride;
        request.cars = record->carsPerTrain;
        request.startDistance = startDistance;
        request.testTrain = testTrain;
        request.trainType = record->trainType;
        request.parent = parent;
    }
    const EntityID train = m_world->QueueCreateTrain(request);
    if (train == kNoEntity)
        return kNoEntity;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The ride is looked up afresh because its row may have been removed while the lock was
        // free, which would leave the earlier pointer dangling.
        if (TrackedRideRecord* record = Find(ride))
        {
            (testTrain ? record->testTrains : record->trains).push_back(train);
            return train;
        }
    }
    // The ride went while its train was queued: the train goes with it.
    m_world->RemoveEntities({train});
    return kNoEntity;
}

// Holds the ride shut and empties both train lists under the lock, then removes the entities after
// releasing it, for the same lock order as in CreateTrain. With two trains and one test train,
// three entities go in one call.
void TrackedRideComponentManager::DestroyAllTrains(EntityID ride)
{
    std::vector<EntityID> going;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        TrackedRideRecord* record = Find(ride);
        if (!record)
            return;
        HoldShut(*record);
        // Copied before the lists are cleared, so the ids outlive the lock.
        going = record->trains;
        going.insert(going.end(), record->testTrains.begin(), record->testTrains.end());
        record->trains.clear();
        record->testTrains.clear();
    }
    if (m_world && !going.empty())
        m_world->RemoveEntities(going);
}

// Queues the request just as given. Unlike CreateTrain it notes the train on no ride, so
// DestroyAllTrains will not find it; the returned id is the caller's to keep.
EntityID TrackedRideComponentManager::CreateTrainOnTrack(const TrainRequest& request)
{
    return m_world ? m_world->QueueCreateTrain(request) : kNoEntity;
}

// Takes effect in the next CreateTrain, which copies the type into its request; trains already
// made are not touched. False means the ride is unknown.
bool TrackedRideComponentManager::SetTrainType(EntityID ride, const fStringA& type)
{
    std::lock_guard<std::mutex> hold(m_lock);
    TrackedRideRecord* record = Find(ride);
    if (record)
        record->trainType = type;
    return record != nullptr;
}

bool TrackedRideComponentManager::SetCarsPerTrain(EntityID ride, uint32_t cars)
{
    std::lock_guard<std::mutex> hold(m_lock);
    TrackedRideRecord* record = Find(ride);
    if (record)
        record->carsPerTrain = cars;
    return record != nullptr;
}

// The counterpart of HoldShut: the first ordinary train placed removes the no-train reasons. Test
// trains return early, so a ride with only test trains stays shut.
void TrackedRideComponentManager::OnTrainPlaced(EntityID ride, EntityID train, bool testTrain)
{
    if (testTrain)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    // A ride removed meanwhile has no stations left to tell.
    TrackedRideRecord* record = Find(ride);
    if (!record)
        return;
    if (m_world)
        m_world->SetTrainSeatCount(train, ride);
    // A second train finds the flag already cleared, so the reasons are removed once for the one
    // time they were added.
    if (record->noTrain)
    {
        if (m_world)
            m_world->RemoveNoTrainReasons(ride);
        record->noTrain = false;
    }
}

void TrackedRideComponentManager::AddLoadedTrain(EntityID ride, EntityID train)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (TrackedRideRecord* record = Find(ride))
        record->AddTrain(train);
}

// Copies the whole record under the lock, so the caller can read it afterwards without holding
// anything. When the ride is unknown, out is left untouched.
bool TrackedRideComponentManager::Record(EntityID ride, TrackedRideRecord& out) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const TrackedRideRecord* record = const_cast<TrackedRideComponentManager*>(this)->Find(ride);
    if (!record)
        return false;
    out = *record;
    return true;
}

void TrackedRideComponentManager::Save(Serialisation::Writer& writer)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<const TrackedRideRecord*> records;
    for (const auto& r : m_rows)
        records.push_back(r.get());
    // The records are passed as bare pointers into the rows, so the lock has to stay held until
    // the write is done.
    TrackedRideSave::Write(writer, records);
}

bool TrackedRideComponentManager::Stage(Serialisation::Reader& reader, uint32_t savedVersion)
{
    // Ids read here are stand-ins: staging only checks that the block reads whole.
    std::map<EntityID, LoadedTrackedRide> check;
    // The parsed rides are thrown away; only the verdict is kept, and it lets Load skip its own
    // trial read.
    m_isStaged = TrackedRideSave::Read(reader, savedVersion, check);
    return m_isStaged;
}

// Nothing reaches m_loaded unless the whole block reads. A block that was not staged is first
// tried on a copy of the reader, so the real one keeps its position for the second read; a reader
// that is not a BinaryReader cannot be copied this way and is refused.
void TrackedRideComponentManager::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    if (!m_isStaged)
    {
        auto* bytes = dynamic_cast<Serialisation::BinaryReader*>(&reader);
        if (!bytes)
            return;
        Serialisation::BinaryReader copy = *bytes;
        std::map<EntityID, LoadedTrackedRide> check;
        if (!TrackedRideSave::Read(copy, savedVersion, check))
            return;
    }
    // Cleared before the real read, so the verdict serves one load only and a failure here does
    // not let the next block skip its check.
    m_isStaged = false;
    std::map<EntityID, LoadedTrackedRide> loaded;
    if (!TrackedRideSave::Read(reader, savedVersion, loaded))
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    // Parked for AddTrackedRide to collect; a second load of the same ride replaces what was
    // waiting.
    for (auto& [ride, record] : loaded)
        m_loaded[ride] = std::move(record);
}

void TrackedRideComponentManager::Discard()
{
    m_isStaged = false;
}

// Blocks the caller until the main thread has run OpenRestraints, or runs it directly where there
// is no task fiber. The call can therefore sit on this stack.
void TrackedRideComponentManager::RunOpenRestraintsJob(EntityID ride, EntityID train, bool testTrain, EntityID station)
{
    BoundStationCall call{this, &TrackedRideComponentManager::OpenRestraints, ride, train, testTrain, station};
    RunStationCallOnMainThread(call, "TrackedRides::TrackedRideComponentManager::OpenRestraints");
}

void TrackedRideComponentManager::RunCloseRestraintsJob(EntityID ride, EntityID train, bool testTrain, EntityID station)
{
    BoundStationCall call{this, &TrackedRideComponentManager::CloseRestraints, ride, train, testTrain, station};
    RunStationCallOnMainThread(call, "TrackedRides::TrackedRideComponentManager::CloseRestraints");
}

// Each train has its harnesses and doors opened, but a test train stops there: stations and guests
// hear only of ordinary trains. Without station targets nothing happens.
void TrackedRideComponentManager::OpenRestraints(EntityID ride, EntityID train, bool testTrain, EntityID station)
{
    TrackedRideStationTargets* t = m_stationTargets;
    if (!t)
        return;
    using Script = TrackedRideStationTargets::Script;
    t->CallScript(Script::RideSeat, "OpenHarnessesForEmptySeats", &train, 1);
    t->CallScript(Script::RideCabin, "OpenAllDoors", &train, 1);
    if (testTrain)
        return;
    t->OnTrainArrivedAtStation(station, train);
    // The script call takes its entities as an array with a count, ride first and train second.
    const EntityID rideAndTrain[2] = {ride, train};
    t->CallScript(Script::GuestOnRide, "OnTrainArrivedAtStation", rideAndTrain, 2);
    t->PostTrainInStation(ride, train, station, kTrainArrived);
}

// Mirrors OpenRestraints, with the same early stop for test trains, but tells the station of the
// departure by station alone and makes no guest script call.
void TrackedRideComponentManager::CloseRestraints(EntityID ride, EntityID train, bool testTrain, EntityID station)
{
    TrackedRideStationTargets* t = m_stationTargets;
    if (!t)
        return;
    using Script = TrackedRideStationTargets::Script;
    t->CallScript(Script::RideSeat, "CloseHarnessesForEmptySeats", &train, 1);
    t->CallScript(Script::RideCabin, "CloseAllDoors", &train, 1);
    if (testTrain)
        return;
    t->OnTrainLeftStation(station);
    t->PostTrainInStation(ride, train, station, kTrainClosed);
}
} // namespace TrackedRides
