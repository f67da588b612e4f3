// Creation and registered sizes of the guests' messages.
#include "Src/Game/Guests/GuestMessages.h"

#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <iterator>

namespace Game::Guests
{
namespace
{
using Messaging::MessageSizeDeclaration;
// Each object declares the size of one message type under its code. Taking sizeof from the class
// keeps the size right when a field is added, but the code and the class on a line must belong
// together.
const MessageSizeDeclaration g_gparSize(kMsg_GroupArrivedAtDestinationMessage, sizeof(GroupArrivedAtDestinationMessage));
const MessageSizeDeclaration g_gpalSize(kMsg_GroupLostMessage, sizeof(GroupLostMessage));
const MessageSizeDeclaration g_gpadSize(kMsg_GroupFoundMessage, sizeof(GroupFoundMessage));
const MessageSizeDeclaration g_gresSize(kMsg_GroupExitedShopMessage, sizeof(GroupExitedShopMessage));
const MessageSizeDeclaration g_grscSize(kMsg_GuestOnRideReactionsStatsChangedMessage, sizeof(RideReactionStatsMessage));
const MessageSizeDeclaration g_gaqmSize(kMsg_GroupAbandonedQueueMessage, sizeof(GroupAbandonedQueueMessage));
const MessageSizeDeclaration g_grenSize(kMsg_GroupOnRideMessage, sizeof(GroupOnRideMessage));
const MessageSizeDeclaration g_gpttSize(kMsg_GroupPassedThroughTicketBoothMessage,
                                        sizeof(GroupPassedThroughTicketBoothMessage));
const MessageSizeDeclaration g_stocSize(kMsg_ShopTransactionOccuringMessage, sizeof(ShopTransactionOccuringMessage));
const MessageSizeDeclaration g_gdbaSize(kMsg_GuestDestinationBecameAccessibleMessage,
                                        sizeof(GuestDestinationBecameAccessibleMessage));

// Builds a message of class T, lets `fill` write its payload and posts it.
template <typename T, typename Fill>
bool PostGuestMessage(Messaging::Manager& m, Fill fill)
{
    // Create answers null when the type is not registered or its pool cannot grow. The test below
    // comes before `fill`, so the lambdas can write through their reference without a check of
    // their own.
    T* msg = m.Create<T>();
    if (!msg)
        return false;
    // The payload is complete before the message is handed to Post, and msg is not touched
    // afterwards. A field that `fill` leaves out keeps the default from its class.
    fill(*msg);
    m.Post(msg);
    return true;
}
} // namespace

bool GroupArrivedAtDestinationMessage::Post(Messaging::Manager& m, int32_t group)
{
    // The lambda can take the base class because groupId is declared in GroupMessage. The template
    // argument alone decides which of the group messages is created.
    return PostGuestMessage<GroupArrivedAtDestinationMessage>(m, [&](GroupMessage& msg) { msg.groupId = group; });
}

bool GroupLostMessage::Post(Messaging::Manager& m, int32_t group)
{
    return PostGuestMessage<GroupLostMessage>(m, [&](GroupMessage& msg) { msg.groupId = group; });
}

bool GroupFoundMessage::Post(Messaging::Manager& m, int32_t group)
{
    return PostGuestMessage<GroupFoundMessage>(m, [&](GroupMessage& msg) { msg.groupId = group; });
}

bool GroupExitedShopMessage::Post(Messaging::Manager& m, int32_t group, EntityID shop)
{
    return PostGuestMessage<GroupExitedShopMessage>(m, [&](GroupExitedShopMessage& msg) {
        msg.groupId = group;
        msg.shop = shop;
    });
}

bool RideReactionStatsMessage::Post(Messaging::Manager& m, EntityID ride, const int32_t (&counts)[kCountCount],
                                    uint8_t changed)
{
    return PostGuestMessage<RideReactionStatsMessage>(m, [&](RideReactionStatsMessage& msg) {
        msg.ride = ride;
        // `counts` is a reference to an array of exactly kCountCount entries, so a caller with
        // another length does not compile and the copy of seven values fills msg.counts exactly.
        std::copy(std::begin(counts), std::end(counts), msg.counts);
        msg.changed = changed;
    });
}

bool ShopTransactionOccuringMessage::Post(Messaging::Manager& m, EntityID shop, int32_t kind, uint8_t attributeA,
                                          uint8_t attributeB)
{
    return PostGuestMessage<ShopTransactionOccuringMessage>(m, [&](ShopTransactionOccuringMessage& msg) {
        msg.shop = shop;
        msg.kind = kind;
        msg.vendorAttributeA = attributeA;
        msg.vendorAttributeB = attributeB;
    });
}

bool GroupAbandonedQueueMessage::Post(Messaging::Manager& m, int32_t group, EntityID queue)
{
    return PostGuestMessage<GroupAbandonedQueueMessage>(m, [&](GroupAbandonedQueueMessage& msg) {
        msg.groupId = group;
        msg.queue = queue;
    });
}

// Gets a message from one of two sources: a kept one of this type if there is one, otherwise a new
// one from the pool. The caller has to post the result; null means that neither source had one.
GroupOnRideMessage* GroupOnRideMessage::Create(Messaging::Manager& m, uint32_t group, EntityID ride, int32_t kind,
                                               uint8_t flag)
{
    GroupOnRideMessage* msg = nullptr;
    // An unregistered type has no typeIndex to ask with, so the kept messages are skipped and msg
    // stays null for the next step.
    if (const MessageTypeInfo* type = m.FindType(kCode))
        msg = static_cast<GroupOnRideMessage*>(m.TakeKeptMessage(type->typeIndex));
    if (!msg)
        msg = m.Create<GroupOnRideMessage>();
    if (!msg)
        return nullptr;
    // A kept message still holds the values of its earlier use, so each payload field is written
    // here. A field added to the class must be set here and in Reinitialise, or an old value would
    // travel with the new message.
    msg->groupId = group;
    msg->ride = ride;
    msg->kind = kind;
    msg->flag = flag;
    return msg;
}

// Copies the payload of another message into this one and gives back the answer of KeepForReuse.
// The cast is not checked at run time, so `from` must be a GroupOnRideMessage.
bool GroupOnRideMessage::Reinitialise(const Message& from)
{
    const auto& o = static_cast<const GroupOnRideMessage&>(from);
    groupId = o.groupId;
    ride = o.ride;
    kind = o.kind;
    flag = o.flag;
    return KeepForReuse();
}

bool GroupOnRideMessage::Post(Messaging::Manager& m, uint32_t group, EntityID ride, int32_t kind, uint8_t flag)
{
    GroupOnRideMessage* msg = Create(m, group, ride, kind, flag);
    if (!msg)
        return false;
    m.Post(msg);
    return true;
}

bool GroupPassedThroughTicketBoothMessage::Post(Messaging::Manager& m, EntityID queue, uint32_t members)
{
    return PostGuestMessage<GroupPassedThroughTicketBoothMessage>(m, [&](GroupPassedThroughTicketBoothMessage& msg) {
        msg.queue = queue;
        msg.members = members;
    });
}

bool GuestDestinationBecameAccessibleMessage::Post(Messaging::Manager& m, EntityID destination, bool accessible)
{
    return PostGuestMessage<GuestDestinationBecameAccessibleMessage>(
        m, [&](GuestDestinationBecameAccessibleMessage& msg) {
            msg.destination = destination;
            // The flag travels as a byte holding exactly 1 or 0.
            msg.accessible = accessible ? 1 : 0;
        });
}
} // namespace Game::Guests
