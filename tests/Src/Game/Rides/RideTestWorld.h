// A small world for the ride managers: the guests' open-state and destination managers, the four
// ride managers and a prefab queue that makes entities (with their components, in manager order)
// at the end of a frame, as the entity manager does after the frame's tasks. Prefabs are named
// lists of components; destroying an entity takes its children with it.
#pragma once

#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Rides/RideAccessPointComponentManager.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Rides/RideWorldServices.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace RideTest
{
using namespace Game::Rides;

// Component bits. A prefab is an OR of them, and 0 is a valid prefab that makes an entity without
// components. Entrance and exit are separate bits although one manager serves both, because the
// bit decides which flag goes into the access-point spec.
enum Part : uint32_t
{
    kOpenState = 1u << 0,
    kDestination = 1u << 1,
    kAccessEntrance = 1u << 2,
    kAccessExit = 1u << 3,
    kStation = 1u << 4,
    kFlat = 1u << 5,
    kRide = 1u << 6,
};

inline fTransformQ At(float x, float y, float z)
{
    fTransformQ t = IdentityTransform();
    t.position = fVector3(x, y, z, 0.0f);
    return t;
}

// The record of an entity that has been made; a queued one has none yet. parts is copied from the
// prefab at creation and later decides which managers are told of the removal.
struct FakeEntity
{
    EntityID parent = kNoEntity;
    std::string prefab;
    uint32_t parts = 0;
    bool hidden = false;
};

// Answers the managers' calls from plain maps. Creation and destruction are only noted here;
// RideWorld::ProcessEntities carries them out at the end of a frame. The data is public so that
// tests can inspect it and set it up directly.
class FakeRideWorld : public RideWorldServices
{
public:
    FakeRideWorld()
    {
        prefabs["FlatRide_Carousel"] = kOpenState | kDestination | kStation | kFlat | kRide;
        prefabs["RideEntrance_3m"] = kAccessEntrance;
        prefabs["RideExit_3m"] = kAccessExit;
        prefabs["RideExit_4m"] = kAccessExit;
        prefabs["SupportBase_Carousel"] = 0;
        // The key is the statement and its parameter joined by "|", the form QueryRides builds.
        answers["GetDefaultSupportBase|FlatRide_Carousel"] = "SupportBase_Carousel";
    }

    bool HasPrefab(const fStringA& name) override { return prefabs.count(name.CStr()) != 0; }
    // An unknown prefab is refused before anything is recorded, so its token gains no outstanding
    // request. Otherwise the id is valid at once, preassigned or new, and the transform can be
    // read and changed, while the entity itself appears only when the queue is processed.
    EntityID QueueCreateEntity(const RideEntityRequest& r) override
    {
        if (!HasPrefab(r.prefab))
            return kNoEntity;
        const EntityID id = r.preassigned != kNoEntity ? r.preassigned : nextEntity++;
        queued.push_back(Queued{id, r.token, r.parent, r.prefab.CStr()});
        if (r.token != kNoRequest)
            ++outstanding[r.token];
        transforms[id] = r.transform;
        return id;
    }
    int64_t TakeRequestToken() override { return nextToken++; }
    // A token without requests reads as 0 and so counts as completed. Several requests may share a
    // token, and it completes when the last of them is done.
    bool HaveRequestsCompleted(int64_t token) override { return outstanding[token] == 0; }
    // The entity and its components stay in place until the end of the frame, so a manager can
    // still query them in between.
    void DestroyEntity(EntityID e) override { destroys.push_back(e); }
    void SetLocalTransform(EntityID e, const fTransformQ& t) override { transforms[e] = t; }
    fTransformQ GetLocalTransform(EntityID e) override
    {
        auto it = transforms.find(e);
        return it == transforms.end() ? IdentityTransform() : it->second;
    }
    // An entity listed here stands below a parent: this is its transform in the world.
    fTransformQ GetWorldTransform(EntityID e) override
    {
        auto it = worldTransforms.find(e);
        return it == worldTransforms.end() ? GetLocalTransform(e) : it->second;
    }
    // The path is ignored and the starting entity stands for whatever was looked up.
    EntityID FindEntityByPath(EntityID from, const char*) override { return from; }
    void SetHidden(EntityID e, bool hidden) override
    {
        // The check keeps operator[] from creating a record for an entity that is still queued or
        // already gone.
        if (entities.count(e))
            entities[e].hidden = hidden;
    }
    bool QueryRides(const char* statement, const fStringA& parameter, fStringA& out) override
    {
        auto it = answers.find(std::string(statement) + "|" + parameter.CStr());
        // The output is overwritten in either case, so a failed query leaves an empty string and
        // no old value.
        out = it == answers.end() ? fStringA() : fStringA(it->second.c_str());
        return it != answers.end();
    }

    struct Queued
    {
        EntityID id;
        int64_t token;
        EntityID parent;
        std::string prefab;
    };
    std::map<std::string, uint32_t> prefabs;
    std::map<std::string, std::string> answers;
    std::map<EntityID, FakeEntity> entities;
    std::map<EntityID, fTransformQ> transforms;
    std::map<EntityID, fTransformQ> worldTransforms;
    std::map<int64_t, int32_t> outstanding;
    std::vector<Queued> queued;
    std::vector<EntityID> destroys;
    // New ids start at 100, above the small booth ids such as 7 and 42 that tests make up.
    EntityID nextEntity = 100;
    int64_t nextToken = 1;
};

// The managers of one world, linked as the game world links them.
struct RideWorld
{
    // Declared before messaging, which is built from this registry. Members are destroyed in
    // reverse order, so the registry also outlives the manager that uses it.
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    FakeRideWorld world;
    Game::Guests::AttractionOpenStateComponentManager openStates;
    Game::Guests::GuestDestinationComponentManager destinations;
    RideAccessPointComponentManager accessPoints;
    RideStationComponentManager stations;
    FlatRideComponentManager flatRides;
    RideComponentManager rides;
    // Per frame: the 'ride' messages (ids each) and the 'eepp' messages delivered.
    std::vector<std::vector<EntityID>> rideMessages;
    // Copies, since the queued originals are released before Frame returns. Both lists hold the
    // last frame only.
    std::vector<EntranceExitPickedUpPlacedMessage> gateMessages;

    RideWorld()
    {
        messaging.Init();
        // The managers are given addresses of sibling members, so the links hold only while this
        // object stays where it is.
        openStates.SetMessaging(&messaging);
        accessPoints.SetDestinations(&destinations);
        stations.SetServices(&world);
        stations.SetLinks(&messaging, &openStates, &rides);
        flatRides.SetServices(&world);
        flatRides.SetLinks(&messaging, &openStates, &stations, &rides);
        rides.SetStations(&stations);
    }
    ~RideWorld()
    {
        // Both managers are shut down while the members they link to still exist, and whatever is
        // left in the queues is released afterwards.
        stations.Shutdown();
        flatRides.Shutdown();
        DropMessages();
    }

    void DropMessages()
    {
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            // Messages are written to one buffer and released from the other, so a queue must be
            // swapped before its contents can be let go.
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }

    // The ride steps, the delivery of 'ride' and 'eepp', then the frame's entity processing.
    void Frame()
    {
        // The order matters. Messages posted by the two updates are still in the write buffers
        // when the loop reads them, and entities queued by the updates are made last, so the
        // managers meet them in the next frame.
        flatRides.Update();
        stations.Update();
        rideMessages.clear();
        gateMessages.clear();
        // Every queue is emptied after this loop, whatever its code. A booth update from PostBooth
        // must therefore go through DeliverQueueUpdates before the next Frame, or it is dropped
        // unseen.
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            Messaging::Queue& q = messaging.GetQueue(i);
            const Messaging::MessageBatch& b = q.WriteBuffer();
            for (uint64_t k = 0; k < b.Count(); ++k)
            {
                if (b[k]->code == FlatRideCreatedMessage::kCode)
                    rideMessages.push_back(static_cast<const FlatRideCreatedMessage*>(b[k])->rides);
                else if (b[k]->code == EntranceExitPickedUpPlacedMessage::kCode)
                {
                    const auto* m = static_cast<const EntranceExitPickedUpPlacedMessage*>(b[k]);
                    // Built from the registered type and then filled field by field. A field added
                    // to the message has to be added here too, or tests would see its default.
                    EntranceExitPickedUpPlacedMessage copy(*messaging.FindType(m->code));
                    copy.rideStationID = m->rideStationID;
                    copy.entityID = m->entityID;
                    copy.placeableType = m->placeableType;
                    copy.messageType = m->messageType;
                    copy.vNavTarget = m->vNavTarget;
                    gateMessages.push_back(copy);
                }
            }
        }
        DropMessages();
        ProcessEntities();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }

    void ProcessEntities()
    {
        // Destruction comes before creation. The list is complete before anything is erased,
        // because Collect walks the same entity map and queue.
        std::vector<EntityID> gone;
        for (EntityID e : world.destroys)
            Collect(e, gone);
        world.destroys.clear();
        // A destroyed entity still in the queue is never made.
        for (EntityID e : gone)
        {
            // An entity can be destroyed in the frame that queued it, so its request must be
            // withdrawn here or the entity would still be made below.
            auto q = std::find_if(world.queued.begin(), world.queued.end(),
                                  [e](const FakeRideWorld::Queued& x) { return x.id == e; });
            if (q != world.queued.end())
            {
                // The withdrawn request counts as done; otherwise a manager waiting on its token
                // would never see it complete.
                if (q->token != kNoRequest)
                    --world.outstanding[q->token];
                world.queued.erase(q);
            }
        }
        RemoveParts(gone);
        std::vector<FakeRideWorld::Queued> made;
        // The swap empties the queue first. Entities that a component requests while it is being
        // added go into the new queue and wait for the next frame, and the list walked here does
        // not change.
        made.swap(world.queued);
        for (const auto& q : made)
        {
            // All records are written before any component is added, because AddParts reads the
            // parts from them.
            FakeEntity& e = world.entities[q.id];
            e.parent = q.parent;
            e.prefab = q.prefab;
            e.parts = world.prefabs[q.prefab];
        }
        AddParts(made);
        // Tokens are counted down only after the components exist, so a manager that sees its
        // request completed can use them.
        for (const auto& q : made)
            if (q.token != kNoRequest)
                --world.outstanding[q.token];
    }

    // Gathers an entity and everything below it, parents first. Children still in the queue are
    // included: destroying a ride whose gates are not yet made also withdraws the gates.
    void Collect(EntityID e, std::vector<EntityID>& out)
    {
        // Stops an entity from being listed twice, as when a ride and its gate are both destroyed
        // in one frame.
        if (std::find(out.begin(), out.end(), e) != out.end())
            return;
        out.push_back(e);
        for (const auto& [id, rec] : world.entities)
            if (rec.parent == e)
                Collect(id, out);
        for (const auto& q : world.queued)
            if (q.parent == e)
                Collect(q.id, out);
    }

    void AddParts(const std::vector<FakeRideWorld::Queued>& made)
    {
        static const uint8_t closed = 0;
        static const RideStationSpec station;
        // Sized once, with one slot for each entity, because the batches keep pointers into this
        // vector and a reallocation would break them.
        std::vector<RideAccessPointSpec> access(made.size());
        Game::Guests::GuestDestinationSpec destination;
        destination.kind = Game::Guests::kDestinationRideQueue;
        destination.accessible = 1;
        auto partsOf = [&](const FakeRideWorld::Queued& q) { return world.entities[q.id].parts; };
        // Hands a manager one batch with all new entities that have the given part, in the order
        // they were queued. A manager with nothing to add is not called.
        auto add = [&](ComponentManagerBase& m, uint32_t part, const void* spec) {
            Entity::NativeAddBatch batch;
            for (size_t i = 0; i < made.size(); ++i)
                if (partsOf(made[i]) & part)
                {
                    const void* s = spec;
                    if (part & (kAccessEntrance | kAccessExit))
                    {
                        // An access point serves the entity it hangs below, so the parent's id
                        // becomes its destination. This is why these two parts pass no shared
                        // spec.
                        access[i].destination = made[i].parent;
                        access[i].entrance = (part & kAccessEntrance) ? 1 : 0;
                        access[i].exit = (part & kAccessExit) ? 1 : 0;
                        s = &access[i];
                    }
                    batch.PushBack({made[i].id, s});
                }
            if (batch.Count())
                m.AddComponentsToEntities(batch, nullptr);
        };
        // Later managers rely on earlier ones: access points write into destinations, and stations
        // and rides use open states. When a ride and its gates are made in the same frame, the
        // ride's destination therefore exists before the gates register.
        add(openStates, kOpenState, &closed);
        add(destinations, kDestination, &destination);
        add(accessPoints, kAccessEntrance, nullptr);
        add(accessPoints, kAccessExit, nullptr);
        add(stations, kStation, &station);
        add(flatRides, kFlat, &closed);
        add(rides, kRide, &closed);
    }

    void RemoveParts(const std::vector<EntityID>& gone)
    {
        auto remove = [&](ComponentManagerBase& m, uint32_t part) {
            fLiteArray<EntityID> list;
            // An entity withdrawn from the queue has no record and no components, so it is skipped
            // here.
            for (EntityID e : gone)
                if (world.entities.count(e) && (world.entities[e].parts & part))
                    list.PushBack(e);
            if (list.Count())
                m.RemoveComponentFromEntities(list);
        };
        // The reverse of the order in AddParts, so a component goes before those it uses. An
        // access point can still clear its destination's fields, for example.
        remove(rides, kRide);
        remove(flatRides, kFlat);
        remove(stations, kStation);
        // Both bits in one call, so the manager gets a single list of entrances and exits.
        remove(accessPoints, kAccessEntrance | kAccessExit);
        remove(destinations, kDestination);
        remove(openStates, kOpenState);
        // Erased last, because the lambda looks up each entity's parts in these records.
        for (EntityID e : gone)
            world.entities.erase(e);
    }

    // A ride token with an entrance and an exit gate (3 m).
    static FlatRideTokenRef MakeToken(const char* prefab = "FlatRide_Carousel")
    {
        // Gives a new token on each call, so no two tests share gate state. Its exit at (4, 0, 6)
        // is the position the teleport test computes from.
        FlatRideTokenRef t(new FlatRideEditToken(fStringA(prefab), IdentityTransform()));
        GateTokenRef in(new RideEntranceExitEditToken(fStringA("RideEntrance_3m"), At(0.0f, 0.0f, 6.0f), kGateEntrance));
        GateTokenRef out(new RideEntranceExitEditToken(fStringA("RideExit_3m"), At(4.0f, 0.0f, 6.0f), kGateExit));
        // The local references end with this function, so from here on the gates live through the
        // ride token's own slots.
        t->SetEntranceToken(in.Get());
        t->SetExitToken(out.Get());
        return t;
    }

    // The station's booth as the path system reports it.
    void PostBooth(EntityID station, EntityID booth, bool connected)
    {
        // Only queues the message. Booth and queue flags follow the same argument, and no spline
        // is passed, so the station learns of the connection but gets no queue shape.
        RideQueueUpdatedMessage::Post(messaging, station, booth, connected ? 1 : 0, connected ? 1 : 0, nullptr);
    }
    // Delivers the 'rqum' queue to the stations now (any thread may do it).
    void DeliverQueueUpdates()
    {
        Messaging::Queue& q = messaging.GetQueue(messaging.FindType(RideQueueUpdatedMessage::kCode)->typeIndex);
        q.SwapBuffers();
        // The handler reads the batch in place, so the buffer may be released only after it
        // returns.
        stations.OnRideQueueUpdated(q.ReadBuffer());
        q.ReleaseReadBuffer();
    }
    // One station update straight to the handler, without the queue (another thread's posting).
    void BoothUpdate(EntityID station, EntityID booth, bool connected)
    {
        const MessageTypeInfo* type = messaging.FindType(RideQueueUpdatedMessage::kCode);
        // The message lives on the stack and the batch holds just its address. That works because
        // the handler is called directly and returns before this function ends.
        RideQueueUpdatedMessage m(*type, connected ? 1 : 0);
        m.station = station;
        m.booth = booth;
        m.hasEntranceBooth = connected ? 1 : 0;
        Messaging::MessageBatch batch;
        batch.PushBack(&m);
        stations.OnRideQueueUpdated(batch);
    }

    // Null for an entity without an open state, so callers that dereference the result need a ride
    // that has been made.
    const Game::Guests::AttractionOpenState* State(EntityID ride) const { return openStates.Find(ride); }
};
} // namespace RideTest
