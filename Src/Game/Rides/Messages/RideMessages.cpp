// Construction and posting of the ride messages.
#include "Src/Game/Rides/Messages/RideMessages.h"

#include "kestro/src/core/world/MessagingManager.h"

#include <new>

namespace Game::Rides
{
namespace
{
// Fills the ride messages in blocks from the messaging manager and hands them over for delivery.
// Each Post follows one order: create the block, answer false with nothing posted when there is
// none, write the fields, and pass the block on as the last step. The declarations here tie each
// message code to the size of its class and are constructed with the program's other static
// objects.
const Messaging::MessageSizeDeclaration g_eeppSize(kMsg_EntranceExitPickedUpPlacedMessage,
                                                   sizeof(EntranceExitPickedUpPlacedMessage));
const Messaging::MessageSizeDeclaration g_rqumSize(kMsg_RideQueueUpdatedMessage, sizeof(RideQueueUpdatedMessage));
const Messaging::MessageSizeDeclaration g_rideSize(kMsg_FlatRideCreatedMessage, sizeof(FlatRideCreatedMessage));
constexpr uint32_t kQueueSamplesPerSegment = 8;
} // namespace

bool EntranceExitPickedUpPlacedMessage::Post(Messaging::Manager& m, EntityID station, EntityID gate, int32_t placeable,
                                             int32_t kind, const fVector3& target)
{
    auto* msg = m.Create<EntranceExitPickedUpPlacedMessage>();
    if (!msg)
        return false;
    msg->rideStationID = station;
    msg->entityID = gate;
    msg->placeableType = placeable;
    msg->messageType = kind;
    msg->vNavTarget = target;
    m.Post(msg);
    return true;
}

bool RideQueueUpdatedMessage::Post(Messaging::Manager& m, EntityID station, EntityID booth, uint8_t hasEntranceBooth,
                                   uint8_t hasQueue, const fSpline* queue, float width)
{
    // hasQueue enters through the message's constructor, which is why it is missing from the
    // assignments below.
    auto* msg = m.Create<RideQueueUpdatedMessage>(hasQueue);
    if (!msg)
        return false;
    msg->station = station;
    msg->booth = booth;
    msg->hasEntranceBooth = hasEntranceBooth;
    msg->width = width;
    // The segments are copied into the message's own spline. A null queue leaves that spline empty
    // and without a length table.
    if (queue)
    {
        for (const fBezierCurve& c : queue->Segments())
            msg->queue.AddSegment(c);
        fTransform identity;
        fTransform::FromTransformQ(fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)}, identity);
        // The table is built once all segments are in. The identity transform keeps it in the
        // space the segments were given in.
        msg->queue.BuildLengthTable(identity, kQueueSamplesPerSegment);
    }
    m.Post(msg);
    return true;
}

bool FlatRideCreatedMessage::Post(Messaging::Manager& m, const std::vector<EntityID>& rides)
{
    auto* msg = m.Create<FlatRideCreatedMessage>();
    if (!msg)
        return false;
    msg->rides = rides;
    m.Post(msg);
    return true;
}

} // namespace Game::Rides
