// Creation and registered sizes of the guests' messages.
#include "Src/Game/Guests/GuestMessages.h"

#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <new>

namespace Game::Guests
{
namespace
{
using Messaging::MessageSizeDeclaration;
const MessageSizeDeclaration g_gparSize(kMsg_GroupArrivedAtDestinationMessage, sizeof(GroupArrivedAtDestinationMessage));
const MessageSizeDeclaration g_gpalSize(kMsg_GroupLostMessage, sizeof(GroupLostMessage));
const MessageSizeDeclaration g_gpadSize(kMsg_GroupFoundMessage, sizeof(GroupFoundMessage));
const MessageSizeDeclaration g_gresSize(kMsg_GroupExitedShopMessage, sizeof(GroupExitedShopMessage));
const MessageSizeDeclaration g_gaqmSize(kMsg_GroupAbandonedQueueMessage, sizeof(GroupAbandonedQueueMessage));
const MessageSizeDeclaration g_grenSize(kMsg_GroupOnRideMessage, sizeof(GroupOnRideMessage));
const MessageSizeDeclaration g_gpttSize(kMsg_GroupPassedThroughTicketBoothMessage,
                                        sizeof(GroupPassedThroughTicketBoothMessage));
const MessageSizeDeclaration g_gdbaSize(kMsg_GuestDestinationBecameAccessibleMessage,
                                        sizeof(GuestDestinationBecameAccessibleMessage));

template <typename T>
T* CreateGuestMessage(Messaging::Manager& m)
{
    const MessageTypeInfo* type = m.FindType(T::kCode);
    if (!type || type->byteSize < sizeof(T))
        return nullptr;
    void* block = m.AllocateMessage(type->typeIndex);
    return block ? ::new (block) T(*type) : nullptr;
}

template <typename T>
bool PostGroupMessage(Messaging::Manager& m, int32_t group)
{
    T* msg = CreateGuestMessage<T>(m);
    if (!msg)
        return false;
    msg->groupId = group;
    m.Post(msg);
    return true;
}
} // namespace

bool GroupArrivedAtDestinationMessage::Post(Messaging::Manager& m, int32_t group)
{
    return PostGroupMessage<GroupArrivedAtDestinationMessage>(m, group);
}

bool GroupLostMessage::Post(Messaging::Manager& m, int32_t group) { return PostGroupMessage<GroupLostMessage>(m, group); }

bool GroupFoundMessage::Post(Messaging::Manager& m, int32_t group) { return PostGroupMessage<GroupFoundMessage>(m, group); }

bool GroupExitedShopMessage::Post(Messaging::Manager& m, int32_t group, EntityID shop)
{
    auto* msg = CreateGuestMessage<GroupExitedShopMessage>(m);
    if (!msg)
        return false;
    msg->groupId = group;
    msg->shop = shop;
    m.Post(msg);
    return true;
}

bool GroupAbandonedQueueMessage::Post(Messaging::Manager& m, int32_t group, EntityID queue)
{
    auto* msg = CreateGuestMessage<GroupAbandonedQueueMessage>(m);
    if (!msg)
        return false;
    msg->groupId = group;
    msg->queue = queue;
    m.Post(msg);
    return true;
}

GroupOnRideMessage* GroupOnRideMessage::Create(Messaging::Manager& m, uint32_t group, EntityID ride, int32_t kind,
                                               uint8_t flag)
{
    auto* msg = CreateGuestMessage<GroupOnRideMessage>(m);
    if (msg)
    {
        msg->groupId = group;
        msg->ride = ride;
        msg->kind = kind;
        msg->flag = flag;
    }
    return msg;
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
    auto* msg = CreateGuestMessage<GroupPassedThroughTicketBoothMessage>(m);
    if (!msg)
        return false;
    msg->queue = queue;
    msg->members = members;
    m.Post(msg);
    return true;
}

bool GuestDestinationBecameAccessibleMessage::Post(Messaging::Manager& m, EntityID destination, bool accessible)
{
    auto* msg = CreateGuestMessage<GuestDestinationBecameAccessibleMessage>(m);
    if (!msg)
        return false;
    msg->destination = destination;
    msg->accessible = accessible ? 1 : 0;
    m.Post(msg);
    return true;
}
} // namespace Game::Guests
