// The game speed message's registered size and its post.
#include "Src/Game/World/SpeedChangedAudioMessage.h"

#include "kestro/src/core/world/MessagingManager.h"

namespace
{
// Registers the message's size during static initialisation; Post then builds a message in the
// manager and queues it.
const Messaging::MessageSizeDeclaration g_size(kMsg_SpeedChangedAudioMessage, sizeof(SpeedChangedAudioMessage));
}

bool SpeedChangedAudioMessage::Post(Messaging::Manager& messaging, float speed, float previous)
{
    auto* message = messaging.Create<SpeedChangedAudioMessage>(speed, previous);
    if (!message)
        return false;
    // Reached only with a built message; a failed creation posts nothing.
    messaging.Post(message);
    return true;
}
