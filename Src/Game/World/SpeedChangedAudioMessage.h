// SpeedChangedAudioMessage ('scam'): the world's game speed changed; the audio turns the new speed
// into its game-speed sound. Posted by the world's game speed notifier.
#pragma once

#include "kestro/src/core/world/Message.h"

namespace Messaging
{
class Manager;
}

class SpeedChangedAudioMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("scam");

    SpeedChangedAudioMessage(const MessageTypeInfo& type, float speed, float previous)
        : Message(type), newSpeed(speed), previousSpeed(previous)
    {
    }

    // Builds the message in the manager's pool and posts it; false when no block could be had.
    static bool Post(Messaging::Manager& messaging, float speed, float previous);

    float newSpeed;
    float previousSpeed;
};
