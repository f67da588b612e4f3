// The world's audio option messages: the one volume of every sound-kit volume ('svch') and a
// change of the four mutes ('mute'), posted by the game audio service and applied by the audio
// layer in posting order. Both are built in a block of their type's pool and own nothing.
#pragma once

#include "kestro/src/core/world/Message.h"

#include <cstdint>

namespace Messaging
{
class Manager;
}

namespace Game
{
// Four (changed, muted) pairs: sound effects, menu music, ride music, interface sounds. A pair
// whose changed byte is 0 leaves its mute alone.
struct MuteChange
{
    enum : uint32_t
    {
        kSfx = 0,
        kMenuMusic = 1,
        kRideMusic = 2,
        kGui = 3,
        kCount = 4,
    };
    struct Pair
    {
        uint8_t changed = 0;
        uint8_t muted = 0;
    };
    Pair pairs[kCount];

    bool Any() const
    {
        for (const Pair& p : pairs)
            if (p.changed)
                return true;
        return false;
    }
};

class SetVolumeMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("svch");
    // False when the type is not registered or its pool cannot grow.
    static bool Post(Messaging::Manager& m, float volume);

    float volume = 0.0f;

    explicit SetVolumeMessage(const MessageTypeInfo& type) : Message(type) {}
};

class MuteMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("mute");
    static bool Post(Messaging::Manager& m, const MuteChange& change);

    MuteChange change;

    explicit MuteMessage(const MessageTypeInfo& type) : Message(type) {}
};
} // namespace Game
