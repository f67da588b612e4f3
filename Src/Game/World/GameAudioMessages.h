// The world's audio messages: the one volume of every sound-kit volume ('svch') and a change of
// the four mutes ('mute'), posted by the game audio service, and the edit sounds: a placement
// sound ('plaa'), an entity's movement loop ('mova') and the terrain brush ('lana'), posted by the
// edit audio service. The audio layer applies each queue in posting order. All are built in a
// block of their type's pool and own nothing; sounds are sound-kit ids (0 names none).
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

// A world position as the sound kit takes it.
struct AudioPosition
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// Plays the event on the placement sound object that the alternation value selects, moved to
// the position first.
class PlacementAudioMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("plaa");
    static bool Post(Messaging::Manager& m, uint32_t alternation, const AudioPosition& position, uint32_t event);

    uint32_t alternation = 0;
    uint32_t event = 0;
    AudioPosition position;

    explicit PlacementAudioMessage(const MessageTypeInfo& type) : Message(type) {}
};

// Starts an entity's movement loop at its position, or stops it with the loop's stop event.
struct MovementAudio
{
    uint8_t start = 0;
    uint32_t alternation = 0;
    uint32_t event = 0;
    uint64_t entity = 0;
    AudioPosition position;
};
class MovementAudioMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("mova");
    static bool Post(Messaging::Manager& m, const MovementAudio& audio);

    MovementAudio audio;

    explicit MovementAudioMessage(const MessageTypeInfo& type) : Message(type) {}
};

// The terrain brush sound, in parts each present by its flag: the brush's place with its radius,
// intensity and velocity; the paint material switch; a start event on the brush's sound object;
// a stop event on a named sound object. Start and stop with one id cancel out.
struct LandscapeAudio
{
    uint32_t soundObject = 0;
    uint8_t hasLocation = 0, hasMaterial = 0, hasStart = 0, hasStop = 0;
    AudioPosition position;
    float radius = 0.0f, intensity = 0.0f, velocity = 0.0f;
    uint32_t material = 0;
    uint32_t startEvent = 0;
    uint32_t stopEvent = 0;
    uint32_t stopSoundObject = 0;
};
class LandscapeAudioMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("lana");
    static bool Post(Messaging::Manager& m, const LandscapeAudio& audio);

    LandscapeAudio audio;

    explicit LandscapeAudioMessage(const MessageTypeInfo& type) : Message(type) {}
};
} // namespace Game
