// Posting and registered sizes of the world's audio messages.
#include "Src/Game/World/GameAudioMessages.h"

#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace Game
{
namespace
{
// Declares each of the five message types' byte size to the messaging system through
// namespace-scope objects, then implements their Post functions. Each Post asks the manager for a
// message, returns false with nothing queued if it gets none, and otherwise fills it and queues
// it. The two messages that carry a single audio struct share one template for this.
const Messaging::MessageSizeDeclaration g_svchSize(kMsg_SetVolumeMessage, sizeof(SetVolumeMessage));
const Messaging::MessageSizeDeclaration g_muteSize(kMsg_MuteMessage, sizeof(MuteMessage));
const Messaging::MessageSizeDeclaration g_plaaSize(kMsg_PlacementAudioMessage, sizeof(PlacementAudioMessage));
const Messaging::MessageSizeDeclaration g_movaSize(kMsg_MovementAudioMessage, sizeof(MovementAudioMessage));
const Messaging::MessageSizeDeclaration g_lanaSize(kMsg_LandscapeAudioMessage, sizeof(LandscapeAudioMessage));

// T must have a member named audio that Payload can be assigned to. T cannot be deduced from the
// arguments, so callers name it and let Payload follow.
template <class T, class Payload>
bool PostAudioPayload(Messaging::Manager& m, const Payload& audio)
{
    T* message = m.Create<T>();
    if (!message)
        return false;
    // Filled before Post, so a queued message is complete from the start.
    message->audio = audio;
    m.Post(message);
    return true;
}
} // namespace

bool SetVolumeMessage::Post(Messaging::Manager& m, float volume)
{
    SetVolumeMessage* message = m.Create<SetVolumeMessage>();
    if (!message)
        return false;
    message->volume = volume;
    m.Post(message);
    return true;
}

bool MuteMessage::Post(Messaging::Manager& m, const MuteChange& change)
{
    MuteMessage* message = m.Create<MuteMessage>();
    if (!message)
        return false;
    message->change = change;
    m.Post(message);
    return true;
}
bool PlacementAudioMessage::Post(Messaging::Manager& m, uint32_t alternation, const AudioPosition& position, uint32_t event)
{
    PlacementAudioMessage* message = m.Create<PlacementAudioMessage>();
    if (!message)
        return false;
    // Three loose values rather than one struct, so this type cannot go through PostAudioPayload.
    message->alternation = alternation;
    message->position = position;
    message->event = event;
    m.Post(message);
    return true;
}

bool MovementAudioMessage::Post(Messaging::Manager& m, const MovementAudio& audio)
{
    return PostAudioPayload<MovementAudioMessage>(m, audio);
}

bool LandscapeAudioMessage::Post(Messaging::Manager& m, const LandscapeAudio& audio)
{
    return PostAudioPayload<LandscapeAudioMessage>(m, audio);
}
} // namespace Game
