// The messages about guest groups and destinations that the crowd, the queues, the shops, the
// rides and the facilities post and the brain and the destination registry receive, and the
// brain's ticket-booth message. Each is built in place in a block of its type's pool; `Post`
// answers false, posting nothing, when the type is not registered or its pool cannot grow.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/world/Message.h"

#include <cstdint>

namespace Messaging
{
class Manager;
}

namespace Game::Guests
{
// A message that names one group ('gpar', 'gpal', 'gpad'); -1 names none.
class GroupMessage : public Messaging::Message
{
public:
    int32_t groupId = -1;

    explicit GroupMessage(const MessageTypeInfo& type) : Message(type) {}
};

// The group's crowd particle reached its destination.
class GroupArrivedAtDestinationMessage final : public GroupMessage
{
public:
    static constexpr uint32_t kCode = fMessageCode("gpar");
    static bool Post(Messaging::Manager& m, int32_t group);
    using GroupMessage::GroupMessage;
};

// The group lost its way.
class GroupLostMessage final : public GroupMessage
{
public:
    static constexpr uint32_t kCode = fMessageCode("gpal");
    static bool Post(Messaging::Manager& m, int32_t group);
    using GroupMessage::GroupMessage;
};

// A lost group found its way again.
class GroupFoundMessage final : public GroupMessage
{
public:
    static constexpr uint32_t kCode = fMessageCode("gpad");
    static bool Post(Messaging::Manager& m, int32_t group);
    using GroupMessage::GroupMessage;
};

// The group left a shop or a facility.
class GroupExitedShopMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("gres");
    static bool Post(Messaging::Manager& m, int32_t group, EntityID shop);

    int32_t groupId = -1;
    EntityID shop = 0;

    explicit GroupExitedShopMessage(const MessageTypeInfo& type) : Message(type) {}
};

// A ride's reacting riders by mood and in the air changed ('grsc'): riders, Neutral, Excited,
// Bored, Intense, Sick, in the air, then the row's changed flag.
class RideReactionStatsMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("grsc");
    static constexpr uint32_t kCountCount = 7;
    static bool Post(Messaging::Manager& m, EntityID ride, const int32_t (&counts)[kCountCount], uint8_t changed);

    EntityID ride = 0;
    int32_t counts[kCountCount] = {};
    uint8_t changed = 0;

    explicit RideReactionStatsMessage(const MessageTypeInfo& type) : Message(type) {}
};

// A shop's service moved on ('stoc'): kind 0 a group is taken and walks to the counter, 2 it has
// been served, 3 it has left; with the vendor's two staff attributes, for the shop's sounds.
class ShopTransactionOccuringMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("stoc");
    static bool Post(Messaging::Manager& m, EntityID shop, int32_t kind, uint8_t attributeA, uint8_t attributeB);

    EntityID shop = 0;
    int32_t kind = 0;
    uint8_t vendorAttributeA = 0;
    uint8_t vendorAttributeB = 0;

    explicit ShopTransactionOccuringMessage(const MessageTypeInfo& type) : Message(type) {}
};

// The group gave up waiting in a queue.
class GroupAbandonedQueueMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("gaqm");
    static bool Post(Messaging::Manager& m, int32_t group, EntityID queue);

    int32_t groupId = -1;
    EntityID queue = 0;

    explicit GroupAbandonedQueueMessage(const MessageTypeInfo& type) : Message(type) {}
};

// A ride's news about a group: boarded, finished the ride, or turned away (removed from the
// ride). The flag is the one the boarding was asked with (0 for the other kinds). A kept message
// of the type is reused with every field overwritten.
class GroupOnRideMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("gren");
    enum Kind : int32_t
    {
        kBoarded = 1,
        kFinished = 2,
        kTurnedAway = 3,
    };
    static GroupOnRideMessage* Create(Messaging::Manager& m, uint32_t group, EntityID ride, int32_t kind, uint8_t flag);
    static bool Post(Messaging::Manager& m, uint32_t group, EntityID ride, int32_t kind, uint8_t flag);
    bool Reinitialise(const Message& from) override;

    uint32_t groupId = 0;
    EntityID ride = 0;
    int32_t kind = 0;
    uint8_t flag = 0;

    explicit GroupOnRideMessage(const MessageTypeInfo& type) : Message(type) {}
};
static_assert(sizeof(GroupOnRideMessage) == 48, "'gren' is 48 bytes");

// A group joined a ride queue through its ticket booth.
class GroupPassedThroughTicketBoothMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("gptt");
    static bool Post(Messaging::Manager& m, EntityID queue, uint32_t members);

    EntityID queue = 0;
    uint32_t members = 0;

    explicit GroupPassedThroughTicketBoothMessage(const MessageTypeInfo& type) : Message(type) {}
};

// A destination (a facility, a ride's station) became reachable for guests or stopped being so.
class GuestDestinationBecameAccessibleMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("gdba");
    static bool Post(Messaging::Manager& m, EntityID destination, bool accessible);

    EntityID destination = 0;
    uint8_t accessible = 0;

    explicit GuestDestinationBecameAccessibleMessage(const MessageTypeInfo& type) : Message(type) {}
};
} // namespace Game::Guests
