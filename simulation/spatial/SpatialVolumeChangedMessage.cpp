// The change message and its registered size.
#include "simulation/spatial/SpatialVolumeChangedMessage.h"

#include "kestro/src/core/world/MessagingManager.h"

namespace
{
// Registers the message's size during static initialisation, and turns a filled accumulator into
// one posted message.
const Messaging::MessageSizeDeclaration g_size(kMsg_SpatialVolumeChangedMessage, sizeof(SpatialVolumeChangedMessage));
}

bool SpatialVolumeChangedMessage::Post(Messaging::Manager* messaging, const SpatialChangeAccumulator& from)
{
    if (!messaging)
        return false;
    // The message's constructor copies each field by value, so the accumulator need not outlive
    // this call.
    SpatialVolumeChangedMessage* m = messaging->Create<SpatialVolumeChangedMessage>(from);
    if (!m)
        return false;
    messaging->Post(m);
    return true;
}
