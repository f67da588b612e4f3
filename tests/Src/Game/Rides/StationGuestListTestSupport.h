// A station guest list on private message types with a fake world: seat lists per train, group
// members with demographics and template offsets, and the component and script calls recorded.
// Each step's posted messages are read back as {code, subject, value} triples.
#pragma once

#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace StationTest
{
using namespace Game::Rides;

// A message reduced to plain values, so it can still be compared after the queue has released the
// message itself.
struct Posted
{
    uint32_t code;
    uint64_t subject;  // station ('rgac', 'gdba', 'tcls') or group ('gren')
    int64_t value;     // access, accessible, train, kind
    bool operator<(const Posted& o) const
    {
        return std::tie(code, subject, value) < std::tie(o.code, o.subject, o.value);
    }
    bool operator==(const Posted& o) const { return code == o.code && subject == o.subject && value == o.value; }
};

// Stands in for the game behind the list. Queries are answered from maps the test fills, and calls
// that would change the game are recorded for the test to read.
class FakeStationWorld final : public StationGuestServices
{
public:
    EntityID FindRide(EntityID station, const char* path) override
    {
        auto it = rides.find(station);
        // A station without an entry, or a lookup without a path, gives the station itself, which
        // then acts as its own ride.
        return it != rides.end() && path && path[0] ? it->second : station;
    }
    bool ReservationData(EntityID train, std::vector<EntityID>& out) override
    {
        // Counted before the lookup, so a query for an unknown train counts too. On that failure
        // the output list is left untouched.
        ++seatQueries;
        auto it = seats.find(train);
        if (it == seats.end())
            return false;
        out = it->second;
        return true;
    }
    void ForceRemoveGuests(EntityID ride) override { forced.push_back(ride); }
    // The task runs at once in the caller, so a boarding is complete when this returns and tests
    // need no waiting.
    void RunBoarding(void (*task)(void*), void* data) override
    {
        ++boardings;
        task(data);
    }
    // Keeps the latest components per guest. Removal is only recorded, so an entry stays readable
    // after the guest has left.
    void AddRideComponents(EntityID guest, const GuestRideComponents& c) override { added[guest] = c; }
    void RemoveRideComponents(EntityID guest) override { removed.push_back(guest); }
    std::vector<EntityID> GroupMembers(uint32_t group) override
    {
        auto it = members.find(group);
        return it == members.end() ? std::vector<EntityID>() : it->second;
    }
    // All guests share the same data. The layout test relies on group type 4 coming back in
    // templateType.
    void MemberData(EntityID, uint8_t& age, uint8_t& gender, uint8_t& groupType) override
    {
        age = 0;
        gender = 1;
        groupType = 4;
    }
    void ApplyGroupTemplate(uint8_t groupType, uint16_t count, Game::Crowd::GuestGroupMember* m) override
    {
        templateType = groupType;
        // Stops at the shorter of the two lengths, so members beyond the given offsets keep what
        // they had. Each offset needs three floats.
        for (uint16_t i = 0; i < count && i < offsets.size(); ++i)
            for (int lane = 0; lane < 3; ++lane)
                m[i].offset[lane] = offsets[i][lane];
    }

    std::map<EntityID, EntityID> rides;
    std::map<EntityID, std::vector<EntityID>> seats;
    std::map<uint32_t, std::vector<EntityID>> members;
    std::vector<std::vector<float>> offsets;
    std::map<EntityID, GuestRideComponents> added;
    std::vector<EntityID> removed;
    std::vector<EntityID> forced;
    int seatQueries = 0;
    int boardings = 0;
    uint8_t templateType = 0xFF;
};

// The member order matters: the registry exists before the messaging that uses it, and the list,
// declared last, is destroyed first, while the world and messaging it points to are still there.
struct StationList
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    FakeStationWorld world;
    StationGuestListComponentManager list;

    StationList()
    {
        messaging.Init();
        list.SetServices(&world);
        list.SetMessaging(&messaging);
    }
    ~StationList()
    {
        // Take empties just the types it knows. This goes through all queues, swapping first so
        // that messages still in the write buffer become the read buffer and are released.
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }

    // The station messages posted since the last call, in post order per type; the open-state
    // messages the tests deliver themselves are given back unread.
    std::vector<Posted> Take()
    {
        using namespace Game::Guests;
        std::vector<Posted> out;
        for (uint32_t code : {StationAccessChangedMessage::kCode, GuestDestinationBecameAccessibleMessage::kCode,
                              TrainCanLeaveMessage::kCode, GroupOnRideMessage::kCode, OpenStateChangedMessage::kCode})
        {
            // A type that is not registered has no queue and is skipped.
            const MessageTypeInfo* type = messaging.FindType(code);
            if (!type)
                continue;
            Messaging::Queue& q = messaging.GetQueue(type->typeIndex);
            // No frame has swapped the buffers, so posted messages are still on the write side.
            // They are copied to plain values before the swap and release, after which the
            // pointers must not be used.
            const Messaging::MessageBatch& b = q.WriteBuffer();
            for (uint64_t k = 0; k < b.Count() && code != OpenStateChangedMessage::kCode; ++k)
                out.push_back(Read(b[k]));
            q.SwapBuffers();
            q.ReleaseReadBuffer();
        }
        return out;
    }

    // The code decides which type the message is cast to, so a new case must pair the two
    // correctly. Other codes give zeroes for subject and value.
    static Posted Read(const Messaging::Message* m)
    {
        using namespace Game::Guests;
        switch (m->code)
        {
        case StationAccessChangedMessage::kCode:
        {
            auto* r = static_cast<const StationAccessChangedMessage*>(m);
            return {m->code, r->station, r->access};
        }
        case GuestDestinationBecameAccessibleMessage::kCode:
        {
            auto* r = static_cast<const GuestDestinationBecameAccessibleMessage*>(m);
            return {m->code, r->destination, r->accessible};
        }
        case TrainCanLeaveMessage::kCode:
        {
            auto* r = static_cast<const TrainCanLeaveMessage*>(m);
            return {m->code, r->station, int64_t(r->train)};
        }
        case GroupOnRideMessage::kCode:
        {
            auto* r = static_cast<const GroupOnRideMessage*>(m);
            return {m->code, r->groupId, r->kind};
        }
        default: return {m->code, 0, 0};
        }
    }

    // Delivers one open-state change of the ride, as the frame task does.
    void OpenState(EntityID ride, int32_t state, uint32_t flags)
    {
        // The handler gets the message directly in a batch. Posting comes afterwards and only
        // hands the message to its queue, so that Take or the destructor releases it.
        auto* msg = Game::Guests::OpenStateChangedMessage::Create(messaging);
        msg->entity = ride;
        msg->state = state;
        msg->guestAccessFlags = flags;
        Messaging::MessageBatch batch;
        batch.PushBack(msg);
        list.OnOpenStateChanged(batch);
        messaging.Post(msg);
    }

    StationRecord Station(EntityID s) const
    {
        // The lookup's result is not checked: for an unknown station the test gets whatever the
        // default record and GetStation leave in it.
        StationRecord r;
        list.GetStation(s, r);
        return r;
    }
    TrainSeatRecord Train(EntityID t) const
    {
        TrainSeatRecord r;
        list.GetTrain(t, r);
        return r;
    }
};

// Counts the flags that are set, for comparison with the counters the record keeps beside them.
inline uint64_t SetCount(const std::vector<uint8_t>& flags)
{
    return uint64_t(std::count_if(flags.begin(), flags.end(), [](uint8_t f) { return f != 0; }));
}

// Works on a copy and keeps the order, so messages of one type stay in the order they were posted.
inline std::vector<Posted> Only(std::vector<Posted> all, uint32_t code)
{
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Posted& p) { return p.code != code; }), all.end());
    return all;
}
} // namespace StationTest
