// The station messages: a train may leave ('tcls'), a station's access changed ('rgac'), and a
// train arrived at or left a station ('rsmc'). Each is built in a block of its type's pool; Post
// answers false, posting nothing, when the type is not registered or its pool cannot grow.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/world/Message.h"

#include <cstdint>

namespace Messaging
{
class Manager;
}

namespace Game::Rides
{
class TrainCanLeaveMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("tcls");
    explicit TrainCanLeaveMessage(const MessageTypeInfo& type) : Message(type) {}
    static bool Post(Messaging::Manager& m, EntityID station, EntityID ride, EntityID train);

    EntityID station = 0;
    EntityID ride = 0;
    EntityID train = 0;
};
static_assert(sizeof(TrainCanLeaveMessage) == 48, "'tcls' is 48 bytes");

// Access 0: closed to guests, 1: guests may queue, 2: the station loads.
class StationAccessChangedMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("rgac");
    explicit StationAccessChangedMessage(const MessageTypeInfo& type) : Message(type) {}
    static bool Post(Messaging::Manager& m, EntityID station, EntityID ride, int32_t access);

    EntityID station = 0;
    EntityID ride = 0;
    int32_t access = 0;
};

class TrainInStationMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("rsmc");
    enum Event : int32_t
    {
        kArriving = 1,
        kLeaving = 2,
    };
    explicit TrainInStationMessage(const MessageTypeInfo& type) : Message(type) {}
    static TrainInStationMessage* Create(Messaging::Manager& m, EntityID ride, EntityID train, EntityID station,
                                         int32_t event);
    static bool Post(Messaging::Manager& m, EntityID ride, EntityID train, EntityID station, int32_t event);

    EntityID ride = 0;
    EntityID train = 0;
    EntityID station = 0;
    int32_t event = 0;
};
static_assert(sizeof(TrainInStationMessage) == 56, "'rsmc' is 56 bytes");
} // namespace Game::Rides
