// The messages the ride managers post: a gate picked up or placed ('eepp'), a station's queue
// and booth changed ('rqum', posted by the path system) and flat rides built in a frame ('ride').
// Each is built in a block of its type's pool. A group boarded or removed ('gren') is the guests'
// GroupOnRideMessage (Src/Game/Guests/GuestMessages.h).
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fSpline.h"
#include "kestro/src/core/world/Message.h"

#include <cstdint>
#include <vector>

namespace Messaging
{
class Manager;
}

namespace Game::Rides
{
enum : int32_t
{
    kPlaceableEntrance = 1,
    kPlaceableExit = 2,
    kGatePickedUp = 1,
    kGatePlaced = 2,
};

class EntranceExitPickedUpPlacedMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("eepp");
    explicit EntranceExitPickedUpPlacedMessage(const MessageTypeInfo& type) : Message(type) {}
    // False when the type is not registered or its pool cannot grow.
    static bool Post(Messaging::Manager& m, EntityID station, EntityID gate, int32_t placeable, int32_t kind,
                     const fVector3& target);

    EntityID rideStationID = 0;
    EntityID entityID = 0;
    int32_t placeableType = 0;
    int32_t messageType = 0;
    fVector3 vNavTarget{0.0f, 0.0f, 0.0f, 0.0f};
};

class RideQueueUpdatedMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("rqum");
    RideQueueUpdatedMessage(const MessageTypeInfo& type, uint8_t hasQueue) : Message(type), hasQueue(hasQueue) {}
    // The queue's centre line is copied and its length table built (8 samples a segment). A
    // removed queue goes out without a line and with width 0.
    static bool Post(Messaging::Manager& m, EntityID station, EntityID booth, uint8_t hasEntranceBooth, uint8_t hasQueue,
                     const fSpline* queue, float width = 0.0f);

    EntityID station = 0;
    EntityID booth = 0;
    uint8_t hasEntranceBooth = 0;
    uint8_t hasQueue = 0;
    fSpline queue;
    // The queue path's width (m): how many guests stand abreast in it.
    float width = 0.0f;
};

class FlatRideCreatedMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("ride");
    explicit FlatRideCreatedMessage(const MessageTypeInfo& type) : Message(type) {}
    static bool Post(Messaging::Manager& m, const std::vector<EntityID>& rides);

    std::vector<EntityID> rides;
};

} // namespace Game::Rides
