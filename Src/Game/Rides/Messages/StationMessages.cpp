// Construction and posting of the station messages.
#include "Src/Game/Rides/Messages/StationMessages.h"

#include "kestro/src/core/world/MessagingManager.h"

namespace Game::Rides
{
namespace
{
// Builds the station messages and posts them through the messaging manager. Each function asks for
// a block first and gives up before touching any field when it gets none, so a failure leaves
// nothing behind to deliver. The train arrival message splits this in two, with Create filling the
// block and Post sending it, while the others do both in one call.
const Messaging::MessageSizeDeclaration g_tclsSize(kMsg_TrainCanLeaveMessage, sizeof(TrainCanLeaveMessage));
const Messaging::MessageSizeDeclaration g_rgacSize(kMsg_StationAccessChangedMessage,
                                                   sizeof(StationAccessChangedMessage));
const Messaging::MessageSizeDeclaration g_rsmcSize(kMsg_TrainInStationMessage, sizeof(TrainInStationMessage));
} // namespace

bool TrainCanLeaveMessage::Post(Messaging::Manager& m, EntityID station, EntityID ride, EntityID train)
{
    auto* msg = m.Create<TrainCanLeaveMessage>();
    if (!msg)
        return false;
    msg->station = station;
    msg->ride = ride;
    msg->train = train;
    m.Post(msg);
    return true;
}

bool StationAccessChangedMessage::Post(Messaging::Manager& m, EntityID station, EntityID ride, int32_t access)
{
    auto* msg = m.Create<StationAccessChangedMessage>();
    if (!msg)
        return false;
    msg->station = station;
    msg->ride = ride;
    msg->access = access;
    m.Post(msg);
    return true;
}

// The message comes back filled but not yet posted, so a caller that uses Create directly has to
// hand it to the manager itself. A null result means there is nothing to post.
TrainInStationMessage* TrainInStationMessage::Create(Messaging::Manager& m, EntityID ride, EntityID train,
                                                     EntityID station, int32_t event)
{
    auto* msg = m.Create<TrainInStationMessage>();
    if (!msg)
        return nullptr;
    msg->ride = ride;
    msg->train = train;
    msg->station = station;
    msg->event = event;
    return msg;
}

bool TrainInStationMessage::Post(Messaging::Manager& m, EntityID ride, EntityID train, EntityID station, int32_t event)
{
    TrainInStationMessage* msg = Create(m, ride, train, station, event);
    if (!msg)
        return false;
    m.Post(msg);
    return true;
}
} // namespace Game::Rides
