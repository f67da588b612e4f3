// Train rows, their placement once their cars exist, and the per-frame stepping of every train.
#include "Src/Game/Trains/TrainComponentManager.h"

#include "Src/Game/Track/RailRecord.h"
#include "kestro/src/core/debug/DebugInspectOutput.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/entity/ComponentRegistry.h"

#include <cstring>

namespace TrackedRides
{
TrainComponentManager::TrainComponentManager() : ComponentManagerBase(fStringA("TrackedRideTrain")) {}

TrainComponentManager::~TrainComponentManager()
{
    // Safe to run after an explicit Shutdown: by then m_saves is null, so BindSaves returns at
    // once, and clearing the emptied maps does nothing.
    Shutdown();
}

void TrainComponentManager::Shutdown()
{
    // Unregistering comes first, so the save system no longer holds this manager as a client while
    // its trains are being dropped.
    BindSaves(nullptr);
    m_pending.clear();
    m_placed.clear();
    m_rows.clear();
    std::lock_guard<std::mutex> hold(m_loadLock);
    m_pendingLoads.clear();
}

// Registers this manager with one save system at a time. Binding the same one again changes
// nothing, a different one replaces the old registration, and null only unregisters.
void TrainComponentManager::BindSaves(Serialisation::WorldSerialisation* saves)
{
    if (saves == m_saves)
        return;
    if (m_saves)
        m_saves->UnregisterClient(TrainSaveRecord::kClientName);
    m_saves = saves;
    if (saves)
        saves->RegisterClient(TrainSaveRecord::kClientName, TrainSaveRecord::kVersion, this);
}

// Writes a 32-bit train count, then for each train a 32-bit entity index and its record; Stage and
// Load read the same order, so the three must change together. Trains still waiting for their cars
// are not in m_placed and are left out, as are test trains.
void TrainComponentManager::Save(Serialisation::Writer& writer)
{
    std::vector<const TrackedRideTrain*> saved;
    for (const auto& entry : m_placed)
        if (!entry.second->TestTrain())
            saved.push_back(entry.second.get());
    // Not even a zero count is written here, which is why Stage accepts data that is already at
    // its end.
    if (saved.empty())
        return;
    const Game::TrackLib::TrackLocationResolver* resolver = m_world ? m_world->LocationResolver() : nullptr;
    Serialisation::EntityIDTable* ids = writer.GetEntityIDTable();
    writer.WriteUInt(uint32_t(saved.size()), 32);
    for (const TrackedRideTrain* train : saved)
    {
        // Index 0 stands for no entity: it is written when there is no table, and Load turns it
        // back into kNoEntity.
        writer.WriteUInt(ids ? ids->SaveEntityID(train->Entity()) : 0u, 32);
        TrainSaveRecord record;
        train->MakeSaveRecord(record, resolver);
        record.Write(writer);
    }
}

// A dry run of Load that keeps nothing: it walks the records on a copy of the reader and answers
// whether all of them can be read. Only a binary reader can be checked this way; another kind is
// refused.
bool TrainComponentManager::Stage(Serialisation::Reader& reader, uint32_t savedVersion)
{
    auto* bytes = dynamic_cast<Serialisation::BinaryReader*>(&reader);
    if (!bytes)
        return false;
    Serialisation::BinaryReader copy = *bytes;
    copy.SetEntityIDs(nullptr);
    // A save without a placed train holds nothing for this client.
    if (copy.AtEnd())
        return true;
    const uint32_t count = copy.ReadUInt(32);
    for (uint32_t i = 0; i < count && !copy.HasFailed(); ++i)
    {
        // The entity index is read only to step over it to the record.
        copy.ReadUInt(32);
        TrainSaveRecord record;
        if (copy.HasFailed() || !record.Read(copy, savedVersion))
            return false;
    }
    // Bytes left over after the last record also refuse the data, since they mean that count and
    // content disagree.
    return !copy.HasFailed() && copy.AtEnd();
}

// Queues one world request per saved train and keeps its record in m_pendingLoads under the
// train's entity. AddTrain claims the record when the entity gets its component, and
// DoComponentActivations applies it once the cars are placed.
void TrainComponentManager::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    if (!m_world)
        return;
    // One token is shared by all the requests of this load, so their completion can be awaited
    // together.
    const int64_t token = m_world->TakeRequestToken();
    {
        std::lock_guard<std::mutex> hold(m_loadLock);
        m_loadToken = token;
        m_lastLoadToken = token;
    }
    const uint32_t count = reader.ReadUInt(32);
    const Serialisation::LoadedEntityIDs* ids = reader.GetEntityIDs();
    for (uint32_t i = 0; i < count && !reader.HasFailed(); ++i)
    {
        const uint32_t index = reader.ReadUInt(32);
        const EntityID entity = ids && index != 0 ? ids->LoadEntityID(index) : kNoEntity;
        auto record = std::make_unique<TrainSaveRecord>();
        // A damaged entry ends the load: nothing is queued for it or after it.
        if (reader.HasFailed() || !record->Read(reader, savedVersion))
            break;
        // The request copies what it needs from the record here, before the record is moved into
        // the map below.
        LoadedTrainRequest request;
        request.entity = entity;
        request.token = token;
        request.trackEntity = record->trackEntity;
        request.rideEntity = record->trackedRideEntity;
        request.cars = uint32_t(record->cars.size());
        request.prefabName = record->trainPrefabName;
        request.trainType = record->trainType;
        {
            std::lock_guard<std::mutex> hold(m_loadLock);
            // A train saved twice is queued once: a second request would count once more on the
            // token, which then never completes.
            if (entity != kNoEntity && m_pendingLoads.count(entity))
                continue;
            // A train without an entity has no key to be found by later, so its record is dropped;
            // it is still queued, but starts like a new train.
            if (entity != kNoEntity)
                m_pendingLoads[entity] = std::move(record);
        }
        // Called after the lock is released: m_loadLock is not recursive, so a world that came
        // back into HasPendingLoad or AddTrain from this call would otherwise deadlock.
        m_world->QueueLoadedTrain(request);
    }
}

// Hands out the token of the latest load once; later calls get -1 until Load runs again.
// LastLoadToken keeps answering the same token without using it up.
int64_t TrainComponentManager::TakeLoadToken()
{
    std::lock_guard<std::mutex> hold(m_loadLock);
    const int64_t token = m_loadToken;
    m_loadToken = -1;
    return token;
}

int64_t TrainComponentManager::LastLoadToken() const
{
    std::lock_guard<std::mutex> hold(m_loadLock);
    return m_lastLoadToken;
}

// Counts the records not yet claimed by AddTrain; loaded trains without an entity are not among
// them.
size_t TrainComponentManager::PendingLoadCount() const
{
    std::lock_guard<std::mutex> hold(m_loadLock);
    return m_pendingLoads.size();
}

bool TrainComponentManager::HasPendingLoad(EntityID entity) const
{
    std::lock_guard<std::mutex> hold(m_loadLock);
    return m_pendingLoads.count(entity) != 0;
}

void TrainComponentManager::Configure()
{
    ComponentRegistries* registries = GetRegistries();
    if (!registries)
        return;
    m_trainFeature = int32_t(registries->features.FindOrRegister(fStringA("trackedridetrain")));
    AddProvidedFeature(uint32_t(m_trainFeature), false, 1);
    AddRequiredFeature(registries->features.FindOrRegister(fStringA("transform")), false);
    const uint32_t track = registries->features.FindOrRegister(fStringA("track"));
    AddRequiredFeatureOnAnotherEntity(track, false);
    // Starts from an empty mask, so configuring again leaves only the track feature in it. The
    // mask is what each train later demands of its track entity.
    m_trackMask = FeatureMask();
    m_trackMask.Set(track);
}

// Each specification names its own track entity, so the demand for the track feature is added per
// request, not once for the manager.
void TrainComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch)
{
    for (const auto& request : batch)
        if (request.spec && request.requirements)
            request.requirements->PushBack({static_cast<const TrainSpec*>(request.spec)->trackEntity, m_trackMask});
}

// Stops at the first item that fails; the items before it stay added. A missing specification
// fails without setting an error text.
bool TrainComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& item : batch)
    {
        if (!item.spec)
            return false;
        fStringA why;
        if (!AddTrain(item.entity, *static_cast<const TrainSpec*>(item.spec), why))
        {
            if (error)
                *error = why;
            return false;
        }
    }
    return true;
}

// Makes all its checks before it asks the world for anything, so a train that is refused leaves no
// car entities behind. On success the train is only pending: DoComponentActivations finishes it
// over later calls.
bool TrainComponentManager::AddTrain(EntityID entity, const TrainSpec& spec, fStringA& error)
{
    // The row is entered before the checks, so a refused train keeps one until RemoveTrains erases
    // it.
    m_rows[entity] = true;
    std::unique_ptr<TrainSaveRecord> saved;
    {
        // A loaded train is built from its specification like a new one, then put back where its
        // record left it once its cars are placed.
        std::lock_guard<std::mutex> hold(m_loadLock);
        if (auto it = m_pendingLoads.find(entity); it != m_pendingLoads.end())
        {
            // The record now belongs to this call: if a check below fails, it is dropped and
            // HasPendingLoad no longer reports the entity.
            saved = std::move(it->second);
            m_pendingLoads.erase(it);
        }
    }
    if (!m_world)
    {
        error = fStringA("Trains have no world");
        return false;
    }
    const char* typeName = spec.trainType ? spec.trainType : "";
    const TrainTypeRecord* type = m_world->FindTrainType(fStringA(typeName));
    if (!type)
    {
        error = String::Format("Could not find resource '%s.trackedRideTrain'", typeName);
        return false;
    }
    TrackLocationObject start;
    if (!m_world->PlaceAtStationEnd(spec.trackEntity, start) || !start.Location().OnTrack())
    {
        error = String::Format("Track (entity %llu has no station", static_cast<unsigned long long>(spec.trackEntity));
        return false;
    }
    // Back along the track from the station's end; each move crosses at most one rail end.
    float remaining = -spec.startDistance;
    // The distance is negative because the move goes backwards. With a startDistance of 12,
    // remaining begins at -12; if the first move returns -5 at a rail end, -7 is left for the next
    // rail. The rail is taken afresh from the location on each pass. A startDistance of 0 stays at
    // the station's end.
    while (remaining != 0.0f && start.Location().OnTrack())
        remaining -= RailRecord::MoveLocation(*start.Location().rail, start.Location(), remaining);
    if (!start.Location().OnTrack())
    {
        error = fStringA("Starting location is not on track");
        return false;
    }
    std::vector<const char*> prefabs;
    if (!ChooseCarPrefabs(*type, typeName, spec.numCars, prefabs, error))
        return false;

    Pending pending;
    // The two tokens are awaited in turn: the first for the car entities, the second for the
    // components added to them after placement.
    pending.creationToken = m_world->TakeRequestToken();
    pending.componentToken = m_world->TakeRequestToken();
    TrackedRideTrain::Setup setup;
    setup.train = entity;
    setup.ride = spec.trackedRideEntity;
    setup.carCount = spec.numCars;
    setup.stationary = spec.stationary != 0;
    // A stationary train never reaches a station: it is no test train either.
    setup.testTrain = spec.isTestTrain != 0 && !setup.stationary;
    setup.type = type->Settings();
    setup.stations = m_world->Stations();
    setup.track = spec.trackEntity;
    setup.prefabName = fStringA(spec.trainPrefabName ? spec.trainPrefabName : "");
    setup.trainType = fStringA(typeName);
    pending.train = std::make_unique<TrackedRideTrain>(setup);
    for (uint32_t i = 0; i < spec.numCars; ++i)
        m_world->CreateCarEntities(entity, i, prefabs[i], pending.creationToken, pending.train->Car(i));
    // Only the first car gets a location here; placement lays the others out behind it once their
    // entities exist.
    pending.train->Car(0).front.PlaceAt(start.Location());
    pending.saved = std::move(saved);
    // A train added again replaces its earlier one, placed or pending.
    m_placed.erase(entity);
    m_pending[entity] = std::move(pending);
    return true;
}

void TrainComponentManager::RemoveTrains(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        // Entities without a row, and repeats in the list, are passed over here.
        if (!m_rows.erase(e))
            continue;
        // A train removed before its cars were placed drops its placement with it.
        m_pending.erase(e);
        auto placed = m_placed.find(e);
        if (placed == m_placed.end())
            continue;
        TrackedRideTrain& train = *placed->second;
        // The same condition under which DoComponentActivations joined the train to its ride, so
        // only a train that was joined is taken out. It must come before the erase below, which
        // destroys the train.
        if (train.Ride() != kNoEntity && !train.TestTrain() && m_world)
            m_world->RemoveRideTrain(train.Ride(), e);
        m_placed.erase(placed);
    }
}

// Takes each pending train through two waits. When its car entities exist, it is placed, restored
// if it was saved, and moved to m_placed; when its car components exist, it is activated and its
// entry erased. The second wait is looked at on the next call at the earliest, and meanwhile the
// train is already stepped with the others.
void TrainComponentManager::DoComponentActivations()
{
    if (!m_world)
        return;
    for (auto it = m_pending.begin(); it != m_pending.end();)
    {
        const EntityID entity = it->first;
        Pending& p = it->second;
        // A creation token of -1 marks the second wait; p.train is empty by then.
        if (p.creationToken == -1)
        {
            if (m_world->HaveRequestsCompleted(p.componentToken))
            {
                m_world->ActivateTrain(entity);
                it = m_pending.erase(it);
                continue;
            }
        }
        else if (m_world->HaveRequestsCompleted(p.creationToken))
        {
            TrackedRideTrain& train = *p.train;
            // A train that does not fit on its track is never run, joined to its ride or
            // activated: its ride keeps the reasons that hold it shut.
            if (!m_world->PlaceCarsOnTrack(train))
            {
                it = m_pending.erase(it);
                continue;
            }
            // A saved train goes on from where it was saved (a record that no longer fits the
            // track leaves it at its station).
            if (p.saved)
                if (const Game::TrackLib::TrackLocationResolver* resolver = m_world->LocationResolver())
                    train.RestoreFromSave(*p.saved, *resolver);
            p.saved.reset();
            // A new train at its station starts opening at once.
            train.UpdateStationSequences(0.0f);
            // Without this mark the next call would try to place the train again, through a
            // pointer that has been moved away.
            p.creationToken = -1;
            m_world->AddCarComponents(train, p.componentToken);
            if (train.Ride() != kNoEntity && !train.TestTrain())
                m_world->AddRideTrain(train.Ride(), entity);
            m_world->OnTrainPlaced(train.Ride(), entity, train.TestTrain());
            // Until this line FindTrain answers null for the train, also during the world calls
            // above. The move hands over ownership only; the train keeps its address.
            m_placed[entity] = std::move(p.train);
        }
        ++it;
    }
}

// Holds the state lock for the whole list. Trains that are not placed, or no longer exist, are
// skipped.
void TrainComponentManager::OnTrainCanLeave(const std::vector<EntityID>& trains)
{
    TrackedRideStateScope hold(&m_stateLock);
    for (EntityID e : trains)
        if (TrackedRideTrain* train = FindTrain(e))
            train->AllowToLeave();
}

// Pages 0 to 2 all begin with the forced speed; page 1 lists the display switches, and page 2 adds
// the text of the inspected train if it is placed.
void TrainComponentManager::DebugInspect(EntityID entity, uint32_t page, DebugInspectOutput* output)
{
    if (!output || page > 2)
        return;
    DebugInspectOutput::Printf(output, "Force min Speed: %.1f (-20 to 20)", double(m_debug.forcedMinSpeed));
    auto toggle = [output](const char* label, bool on) { DebugInspectOutput::Printf(output, "%s: %s", label, on ? "on" : "off"); };
    const TrainDebugSwitches& d = m_debug;
    if (page == 0)
    {
        output->AddEntry(fStringA("Train debug switches"));
        return;
    }
    if (page == 1)
    {
        const struct
        {
            const char* label;
            bool on;
        } shows[] = {{"Show TrackFront track location current", d.showFrontCurrent},
                     {"Show TrackFront track location previous", d.showFrontPrevious},
                     {"Show TrackFront track location display", d.showFrontDisplay},
                     {"Show TrackRear track location current", d.showRearCurrent},
                     {"Show TrackRear track location previous", d.showRearPrevious},
                     {"Show TrackRear track location display", d.showRearDisplay},
                     {"Show CarAttachFront Entity", d.showFrontAttachEntity},
                     {"Show CarAttachRear Entity", d.showRearAttachEntity},
                     {"Show CarAttachFront Internal", d.showFrontAttachInternal},
                     {"Show CarAttachRear Internal", d.showRearAttachInternal},
                     {"Show Car Wheel transforms", d.showWheelTransforms},
                     {"Show Car Wheel rail transforms", d.showWheelRailTransforms},
                     {"Show Track Physics Debug", d.showTrackPhysicsDebug},
                     {"Do Extra car alignment with neighbours", d.extraCarAlignment}};
        for (const auto& show : shows)
            toggle(show.label, show.on);
        DebugInspectOutput::Printf(output, "Max connector axis alignments: %d (0 to 10)", int(d.maxConnectorAxisAlignments));
        return;
    }
    toggle("Show Track Physics Debug", d.showTrackPhysicsDebug);
    toggle("Lerp display transforms", d.lerpDisplayTransforms);
    if (const TrackedRideTrain* train = FindTrain(entity))
        WriteDebugText(*train, *output);
}

// Finds placed trains only. The pointer stays good until the train is removed or added again, or
// the manager shuts down.
TrackedRideTrain* TrainComponentManager::FindTrain(EntityID entity)
{
    auto it = m_placed.find(entity);
    return it != m_placed.end() ? it->second.get() : nullptr;
}

void TrainComponentManager::FixedStep(float step)
{
    for (auto& [entity, train] : m_placed)
        train->FixedStep(step, m_debug.forcedMinSpeed, m_debug.gapCorrection);
}

void TrainComponentManager::UpdateStationSequences(float frameTime)
{
    for (auto& [entity, train] : m_placed)
        train->UpdateStationSequences(frameTime);
    // The entries are gathered afresh each frame; without clearing, last frame's would be posted
    // again. All trains finish their station step first, then share one post.
    m_wheelEntries.rates.clear();
    m_wheelEntries.directions.clear();
    for (auto& [entity, train] : m_placed)
        train->PostWheelAnimationUpdates(m_wheelEntries);
    if (m_world && !m_wheelEntries.Empty())
        m_world->PostWheelAnimation(m_wheelEntries);
}

// Runs the simulation in equal steps whatever the frame time and carries the rest over. Were the
// step 0.02 s, a frame of 0.05 s would run two steps and leave 0.01 s for the next frame. A zero
// or negative frame time adds nothing, but display and station updates still run.
void TrainComponentManager::RunFrame(float frameTime,
                                     std::vector<std::pair<TrackedRideTrain*, std::vector<TrackedRideTrain::CarTransform>>>* out)
{
    if (frameTime > 0.0f)
        m_accumulated += frameTime;
    while (m_accumulated >= kFixedStep)
    {
        FixedStep(kFixedStep);
        m_accumulated -= kFixedStep;
    }
    AfterFixedSteps(kFixedStep, m_accumulated, out);
    UpdateStationSequences(frameTime);
}

void TrainComponentManager::AfterFixedSteps(float step, float accumulated,
                                            std::vector<std::pair<TrackedRideTrain*, std::vector<TrackedRideTrain::CarTransform>>>* out)
{
    // The time left over, as measured against the step, decides where between fixed steps the cars
    // are shown, so this must follow the stepping loop.
    const float fraction = m_debug.DisplayFraction(accumulated, step);
    for (auto& [entity, train] : m_placed)
        train->InterpolateDisplayLocations(fraction);
    // Without a list no car transforms are worked out, though the display locations have still
    // moved.
    if (out)
    {
        out->clear();
        for (auto& [entity, train] : m_placed)
        {
            std::vector<TrackedRideTrain::CarTransform> cars;
            // A first car off the track leaves the train entity where it stands.
            train->UpdateCarTransforms(train->ReferencePose(), cars, m_debug.extraCarAlignment);
            // The list holds plain pointers to trains that m_placed owns, so it must be used
            // before a train is removed.
            out->push_back({train.get(), std::move(cars)});
        }
    }
}
} // namespace TrackedRides
