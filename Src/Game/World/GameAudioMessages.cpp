// Posting and registered sizes of the audio option messages.
#include "Src/Game/World/GameAudioMessages.h"

#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace Game
{
namespace
{
const Messaging::MessageSizeDeclaration g_svchSize(kMsg_SetVolumeMessage, sizeof(SetVolumeMessage));
const Messaging::MessageSizeDeclaration g_muteSize(kMsg_MuteMessage, sizeof(MuteMessage));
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
} // namespace Game
